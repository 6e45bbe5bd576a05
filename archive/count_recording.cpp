#include "archive/count_recording.h"

#include <cstdio>
#include <exception>
#include <new>

#include "archive/archived_count.h"
#include "archive/season_archive.h"
#include "board/site_addresses.h"

namespace {

std::string Describe(const std::string& path, const ArchivedCount& count,
                     const RecordedCount& recorded) {
  return "Archived count " + std::to_string(recorded.id) + " in " + path + ": " +
         count.contestDate + ", counted " + count.countedAt + " (count " +
         std::to_string(recorded.countOfDay) + " of the day, " +
         (count.final ? "final" : "provisional") + "), " + std::to_string(count.validVotes) +
         " valid votes for " + std::to_string(count.names.size()) + " names.";
}

}  // namespace

ArchiveOutcome RecordInArchive(const std::string& path, const TallyResult& result,
                               const CounterOptions& options, const std::string& board,
                               const CountReview* reviewed) {
  std::string error;
  try {
    const ArchivedCount count = ArchivedCountOf(result, options, board, reviewed);
    const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error);
    RecordedCount recorded;
    if (archive && archive->Record(count, &recorded, &error)) {
      return {true, Describe(path, count, recorded)};
    }
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  return {false, "the archive " + path + " was not updated: " + error};
}

CounterSession::LoadRecorder ArchiveRecorder(const std::string& path, const std::string& program) {
  return [path, program](const ThreadCache& cache, const CounterOptions& options) {
    ArchiveOutcome outcome;
    try {
      TallyResult result;
      VoteAudit audit;
      cache.Tally(result, options, &audit);
      const VoteReview review = ReviewVotes(cache, options, result, audit, {});
      const CountReview reviewed{cache, audit, review};
      outcome = RecordInArchive(path, result, options, BoardAddress(), &reviewed);
    } catch (const std::exception& e) {
      outcome = {false, "the archive " + path + " was not updated: cannot count (" +
                            std::string(e.what()) + ")"};
    }
    if (outcome.recorded) {
      std::fprintf(stderr, "%s\n", outcome.message.c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), outcome.message.c_str());
    }
  };
}
