#include "archive/count_recording.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <vector>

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
                               const CounterOptions& options, const std::string& board) {
  std::string error;
  bool damaged = false;
  try {
    const ArchivedCount count = ArchivedCountOf(result, options, board);
    const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error, &damaged);
    RecordedCount recorded;
    if (archive && archive->Record(count, &recorded, &error)) {
      return {true, false, Describe(path, count, recorded)};
    }
    if (archive) damaged = archive->Damaged();
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  return {false, damaged, "the archive " + path + " was not updated: " + error};
}

std::string ArchiveRefusedForRecording(const std::string& path) {
  std::string error;
  const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error);
  if (!archive) return error;
  std::vector<std::string> findings;
  if (!archive->CheckIntegrity(&findings, &error)) return error;
  if (findings.empty()) return "";
  return DamagedArchiveText(path, findings.front());
}

ArchiveOutcome NotRecordedInDamaged(const std::string& path) {
  return {false, true,
          "the archive " + path + " was not updated: it was found damaged earlier; run " +
              "velmora-archive " + path + " --check, and restore the season from an export"};
}

namespace {

// Counts the live cache as the ranklist would and records the count.
ArchiveOutcome RecordLiveCache(const std::string& path, const ThreadCache& cache,
                               const CounterOptions& options) {
  try {
    TallyResult result;
    cache.Tally(result, options);
    return RecordInArchive(path, result, options, BoardAddress());
  } catch (const std::exception& e) {
    return {
        false, false,
        "the archive " + path + " was not updated: cannot count (" + std::string(e.what()) + ")"};
  }
}

}  // namespace

CounterSession::LoadRecorder ArchiveRecorder(const std::string& path, const std::string& program) {
  // Jobs run one at a time, so the flag is never touched by two at once.
  auto damaged = std::make_shared<bool>(false);
  return [path, program, damaged](const ThreadCache& cache, const CounterOptions& options) {
    const ArchiveOutcome outcome =
        *damaged ? NotRecordedInDamaged(path) : RecordLiveCache(path, cache, options);
    if (outcome.damaged) *damaged = true;
    if (outcome.recorded) {
      std::fprintf(stderr, "%s\n", outcome.message.c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), outcome.message.c_str());
    }
  };
}
