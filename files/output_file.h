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
#include "files/temporary_files.h"

// Writes what write puts on the stream to the output at path. write returns
// false when it could not write in full. What happens depends on what stands
// at path once links are followed:
//   - a path ForeignLinkIn refuses: a failure, whatever the link leads to.
//   - a regular file, or nothing: a temporary file beside it is written, then
//     renamed over it, so a reader never sees half a page. The temporary file
//     has no name until it is whole where the file system allows it
//     (files/temporary_files.h). The new file gets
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

// Why writing to path would follow a symbolic link someone else may have
// planted; empty when it would not. Each link in the chain from path (the
// chain FinalLinkTarget walks) must be owned by the user running the program
// (its effective uid) or by the owner of the folder that holds the link: the
// rule the kernel applies to links in world-writable sticky folders, here
// for every folder. The user's own links, and links of a folder's owner
// (root's in /dev), are followed. Links in the folders above path are not
// looked at. Reads the file system (lstat, stat); opens nothing.
std::string ForeignLinkIn(const std::string& path);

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
