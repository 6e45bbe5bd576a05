// The names of the temporary files an output is written through, and the
// removal of those a killed process left behind.
//
// A replacement is written to a file with no name (O_TMPFILE) and given one
// only once whole: linked as "PREFIX<pid>-XXXXXX" beside its output, then at
// once renamed over it. So SIGKILL leaves a named temporary file only in the
// instant between the link and the rename. Where the file system has no
// O_TMPFILE, the file is made under that name from the start (mkostemp).
// The name carries the writer's process id, so a later run can tell a file
// whose writer is gone (to be removed) from one still being written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/output_targets.h"

// Every temporary file's name starts with this: short, so that it fits any
// folder, and hidden from a plain folder listing.
inline constexpr std::string_view kTemporaryFilePrefix = ".velmora-count-";

// "<folder>/.velmora-count-<pid>-XXXXXX" for the calling process, the six X
// for mkostemp or RandomizeTemporaryName to fill; folder may be empty (the
// working directory) or end in "/".
std::string TemporaryFileTemplate(const std::string& folder);

// Fills the last six characters of name (a TemporaryFileTemplate) with
// random letters and digits.
void RandomizeTemporaryName(std::string* name);

// The writer's process id in a file name of the pattern above; nullopt for
// any other name (the six characters must be letters or digits).
std::optional<pid_t> WriterOfTemporaryFile(std::string_view fileName);

// Removes, from folder (and its subfolders when recursive), the temporary
// files of the pattern whose writer is gone (no such process; a process of
// another user counts as alive). Only regular files owned by the calling
// user are removed; links and everything else stay. Returns how many were
// removed; a folder that cannot be read removes none, silently (the write
// that follows says what is wrong with it).
size_t RemoveLeftoverTemporaryFiles(const std::string& folder, bool recursive);

// The sweep above, once for every folder the targets write into: the folder
// of each file target (beside the file its links lead to) and each folder
// target with all its subfolders. Databases are written by SQLite, not
// through these files, and are left out. Meant for a program's start, once
// its targets are accepted.
void RemoveLeftoverTemporaryFilesOf(const std::vector<OutputTarget>& targets);
