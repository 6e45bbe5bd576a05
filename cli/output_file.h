// Writing velmora-count's output files so that a reader never sees half of one,
// and deciding whether a job's output may replace the file already there.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

#include "counting/records.h"

// Writes what write puts on the stream into a temporary file beside path, then
// renames it over path. write returns false when it could not write in full.
// On any failure returns false with a message in *error and leaves whatever
// stood at path untouched. The temporary file is gone on every path out of
// this function, an exception thrown by write included (it propagates).
// The new file gets the permission bits of the file it replaces, or those of a
// plain new file (0666 less the umask) when there is none; the process umask
// is read, never changed.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write,
                         std::string* error);

// The ranklist of result, written as above.
bool WriteRanklistFile(const TallyResult& result, const CounterOptions& options,
                       const std::string& path, std::string* error);

// The process umask, read from /proc/self/status without changing it; 022
// when that cannot be read.
mode_t CurrentUmask();

// What a job knows when its outputs are written.
struct JobOutcome {
  bool loadSucceeded = false;
  // --watch, and some job of this run has loaded successfully: the cache is
  // cumulative, so even after a failed job it holds at least that load.
  bool cacheHoldsGoodLoad = false;
};

enum class OutputResult {
  kWritten,  // the output now holds this job's page
  kKeptOld,  // the load failed and a file stood at the path: left as it was
  kFailed,   // the write failed (*error says why); the old file is left as it was
};

// The one rule for every output of a job: a failed load never replaces an
// existing file (unless the cache still holds a good load, as in --watch);
// with no file there yet, the page of what was loaded is written.
OutputResult WriteJobOutput(const std::string& path, const JobOutcome& outcome,
                            const std::function<bool(std::FILE*)>& write, std::string* error);
