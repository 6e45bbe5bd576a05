/*
 * Puts counts into the season archive and turns every result into a message for the user. The
 * recorder made by ArchiveRecorder reviews a finished load and hands the count and review to
 * RecordInArchive, which opens the archive, writes and closes it again for each count. Once an
 * outcome reports damage, the recorder answers later loads without opening the file.
 * ArchiveRefusedForRecording is the separate check to make before a long run.
 */
#include "archive/count_recording.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "archive/archived_count.h"
#include "archive/season_archive.h"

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
  bool damaged = false;
  try {
    // The value is complete before the archive is opened, so running out of memory here leaves the
    // file untouched.
    const ArchivedCount count = ArchivedCountOf(result, options, board, reviewed);
    const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error, &damaged);
    RecordedCount recorded;
    if (archive && archive->Record(count, &recorded, &error)) {
      return {true, false, Describe(path, count, recorded)};
    }
    // Open reports damage through its argument; when the archive did open and Record failed, the
    // archive itself is asked instead.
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
  // A false return means that the check could not be made; what it found wrong comes back in
  // findings, of which only the first is shown.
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

// damaged stays false because the archive was not opened, so the recorder still tries the next
// load.
ArchiveOutcome NotCounted(const std::string& path, const std::string& why) {
  return {false, false, "the archive " + path + " was not updated: cannot count (" + why + ")"};
}

// Reviews the job's count and records both.
ArchiveOutcome RecordCountedLoad(const std::string& path, const CountedLoad& counted,
                                 const std::string& board) {
  if (!counted.countFailure.empty()) return NotCounted(path, counted.countFailure);
  try {
    const VoteReview review =
        ReviewVotes(counted.cache, counted.options, counted.result, counted.audit, {});
    // This holds references only, so review must live until RecordInArchive has returned.
    const CountReview reviewed{counted.cache, counted.audit, review};
    return RecordInArchive(path, counted.result, counted.options, board, &reviewed);
  } catch (const std::exception& e) {
    return NotCounted(path, e.what());
  }
}

}  // namespace

CounterSession::LoadRecorder ArchiveRecorder(const std::string& path, const std::string& program,
                                             const std::string& board) {
  // Jobs run one at a time, so the flag is never touched by two at once.
  auto damaged = std::make_shared<bool>(false);
  // The strings are captured as copies and so outlive the caller's. Copies of the recorder share
  // one damaged flag through the pointer.
  return [path, program, board, damaged](const CountedLoad& counted) {
    const ArchiveOutcome outcome =
        *damaged ? NotRecordedInDamaged(path) : RecordCountedLoad(path, counted, board);
    // The flag is set but never cleared: after one damaged outcome this recorder writes no more.
    if (outcome.damaged) *damaged = true;
    if (outcome.recorded) {
      std::fprintf(stderr, "%s\n", outcome.message.c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), outcome.message.c_str());
    }
  };
}
