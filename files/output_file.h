// Writing velmora-count's output files so that a reader never sees half of one
// and nothing but a file of its own is ever replaced, and deciding whether a
// job's output may replace the file already there.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "counting/records.h"

// Writes what write puts on the stream to the output at path. write returns
// false when it could not write in full. What happens depends on what stands
// at path once links are followed:
//   - a regular file, or nothing: a temporary file beside it is written, then
//     renamed over it, so a reader never sees half a page. The new file gets
//     the permission bits of the file it replaces, or those of a plain new
//     file (0666 less the umask) when there is none; the umask is read, never
//     changed. A link stays a link: the file it leads to is replaced.
//   - a directory: a failure.
//   - anything else (a character device such as /dev/null, a FIFO, a socket
//     file): written in place, never replaced. A FIFO that no process has
//     open for reading is a failure at once, not a wait.
// On any failure returns false with a message in *error and leaves whatever
// stood at path untouched. No temporary file outlives this function, an
// exception thrown by write included (it propagates).
bool WriteOutputFile(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string* error);

// The path that writing to path reaches when links are followed to their end;
// path itself when it is no link. The end need not exist (a link to a file
// not yet made leads to where that file will be made).
std::string FinalLinkTarget(const std::string& path);

// A replacement is written beside its output to a file named this prefix and
// six random characters: short, so that any output name the file system
// takes leaves room for it, and hidden from a plain folder listing.
inline constexpr std::string_view kTemporaryFilePrefix = ".velmora-count-";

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
