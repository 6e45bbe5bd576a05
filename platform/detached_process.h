// Starting a program that outlives the request and never writes where the
// starter's own output goes: the browser the desktop hands a page to. Its
// standard output and error go to a descriptor the caller names (the
// terminal the program was started from) or nowhere, its input reads
// nothing, it runs in a session of its own (the terminal's Ctrl+C or hang-up
// does not reach it), and nobody waits for it (it is the starter's
// grandchild, so no finished child is left behind).
#pragma once

#include <string>
#include <vector>

// Starts args[0] (looked up in PATH when it holds no "/") with args, its
// stdout and stderr on outputFd (/dev/null when outputFd is below 0) and
// stdin on /dev/null; no other descriptor of the caller's without
// close-on-exec is passed on but those three. True once it has been started;
// false with why in *error when the program is not found or cannot be run.
bool StartDetachedProcess(const std::vector<std::string>& args, int outputFd, std::string* error);
