// The desktop program's command line: the two server addresses, the season
// archive, --new-instance, --help and --version. Options the windowing system
// knows are passed on to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StartupOptions {
  std::string boardAddress;         // without a trailing "/"
  std::string nameListSiteAddress;  // with a trailing "/"
  std::string archivePath;          // --archive: the season archive; empty when not asked for
  bool newInstance = false;         // start even when the program runs on this display
  std::vector<std::string> rest;    // argv[0] and the arguments left for the windowing system
};

struct ParsedStartup {
  bool run = false;  // false: exit with exitCode (help, version, usage error)
  int exitCode = 0;
  StartupOptions options;
};

ParsedStartup ParseStartupOptions(const std::vector<std::string>& args,
                                  const std::string& defaultBoard,
                                  const std::string& defaultNameListSite);

// The display whose one program this start is (WAYLAND_DISPLAY, else DISPLAY,
// as given); none when the windows go to no user's screen (the offscreen and
// minimal platforms of tests and scripts), where any number may run.
// rest is StartupOptions::rest; platformVariable is QT_QPA_PLATFORM.
std::optional<std::string> SharedDisplay(const std::vector<std::string>& rest,
                                         const char* platformVariable, const char* waylandDisplay,
                                         const char* x11Display);
