// The check that the files a program is asked to write can be written as
// asked, made once before any fetch or write.
#pragma once

#include <string>
#include <vector>

// One output of a command line: the flag that asked for it and its path as
// given.
struct OutputTarget {
  std::string flag;  // "--output", "--audit", ...
  std::string path;
};

// Why the targets cannot be written as asked, as one line for a usage error;
// empty when they can. Refused:
//   - "-" and any path that names the process's own stdout or stderr
//     (/dev/stdout, /proc/self/fd/2, the file stdout is redirected to): stdout
//     carries the job's log. The null device is never refused, since it keeps
//     nothing that could mix;
//   - two targets that name one file: the same path once made absolute with
//     its folder's links resolved, or the same existing file by device and
//     inode. Character devices (/dev/null) may be named any number of times.
// Reads the file system (stat, realpath); writes nothing and opens nothing.
std::string RefusedOutputTargets(const std::vector<OutputTarget>& targets);
