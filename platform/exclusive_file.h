// Creating a file that must be new: the creation fails when any entry of that
// name exists, a symbolic link included, which is never followed. The file is
// readable and writable by its owner only.
#pragma once

#include <cstdio>
#include <string>

// Creates path and opens it for writing. Returns the stream (the caller
// closes it), or nullptr with *alreadyExists telling whether the name was
// taken (as opposed to another failure: no directory, no permission).
std::FILE* CreateNewFile(const std::string& path, bool* alreadyExists);

// A directory entry of that name exists (of any type; links not followed).
bool PathExists(const std::string& path);
