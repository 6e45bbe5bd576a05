// The check that the files a program is asked to write can be written as
// asked, made once before any fetch or write.
#pragma once

#include <string>
#include <vector>

// One output of a command line: the flag that asked for it, its path as given
// and what stands there.
struct OutputTarget {
  enum class Kind {
    kFile,      // one file, replaced whole
    kDatabase,  // an SQLite file: its "-wal", "-shm" and "-journal" files are its too
    kFolder,    // a folder the program writes files into
  };
  std::string flag;  // "--output", "--audit", ...; or what the target is ("the archive")
  std::string path;
  Kind kind = Kind::kFile;
};

// Whether "-" and the process's own stdout and stderr may be targets.
enum class StreamTargets {
  kRefused,  // velmora-count: stdout carries the job's log
  kAllowed,  // velmora-archive: "-" is stdout, where an export may go
};

// Why the targets cannot be written as asked, as one line for a usage error;
// empty when they can. Refused:
//   - with StreamTargets::kRefused, "-" and any path that names the
//     process's own stdout or stderr (/dev/stdout, /proc/self/fd/2, the file
//     stdout is redirected to): stdout carries the job's log. The null device
//     is never refused, since it keeps nothing that could mix. With kAllowed,
//     "-" targets are left out of every check;
//   - a path, or a link in the chain it leads through, that ForeignLinkIn
//     refuses;
//   - two targets that name one file: the same path once made absolute with
//     its folder's links resolved, or the same existing file by device and
//     inode. Character devices (/dev/null) may be named any number of times.
//     A database also names its "-wal", "-shm" and "-journal" files (beside
//     the path as given and beside the file its links lead to);
//   - a folder that holds a database target, at any depth (links resolved).
// Reads the file system (stat, lstat, realpath); writes nothing and opens
// nothing.
std::string RefusedOutputTargets(const std::vector<OutputTarget>& targets,
                                 StreamTargets streams = StreamTargets::kRefused);
