// Recording a front end's count in the season archive: velmora-count after
// each successful load, the desktop program at the end of each successful
// reload. Both say what happened in the words made here.
#pragma once

#include <string>

#include "archive/archived_count.h"
#include "counting/counter_session.h"
#include "counting/records.h"

struct ArchiveOutcome {
  bool recorded = false;
  // SQLite found the file damaged: it is not to be written again in this run.
  bool damaged = false;
  // For stderr: what was archived ("Archived count 3 in FILE: ..."), or why
  // the archive was not updated.
  std::string message;
};

// Opens (or creates) the archive at path, records the count of result with
// the options it ran with, read from board, and closes it again. With
// reviewed, the threads the count counted and its review are recorded too.
ArchiveOutcome RecordInArchive(const std::string& path, const TallyResult& result,
                               const CounterOptions& options, const std::string& board,
                               const CountReview* reviewed = nullptr);

// The outcome of a count not offered to an archive that was found damaged
// earlier in the run.
ArchiveOutcome NotRecordedInDamaged(const std::string& path);

// Before a run that records for a long time (velmora-count --watch): opens
// (or creates) the archive at path for recording and runs SQLite's integrity
// check over it. Empty when the archive can be recorded in; otherwise why not
// (damaged, of a newer schema, no archive, read-only, ...).
std::string ArchiveRefusedForRecording(const std::string& path);

// The desktop's recorder for CounterSession::SetLoadRecorder: records at path
// the count the job has just made, with its review as the desktop's review
// makes it (the default settings), read from board (the board the program
// reads); the outcome goes to stderr, prefixed with program when the archive
// was not updated.
CounterSession::LoadRecorder ArchiveRecorder(const std::string& path, const std::string& program,
                                             const std::string& board);
