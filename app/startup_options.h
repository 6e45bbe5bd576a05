// The desktop program's command line: the two server addresses, the season
// archive, --help and --version. Options the windowing system knows are passed on to it.
#pragma once

#include <string>
#include <vector>

struct StartupOptions {
  std::string boardAddress;         // without a trailing "/"
  std::string nameListSiteAddress;  // with a trailing "/"
  std::string archivePath;          // --archive: the season archive; empty when not asked for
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
