// velmora-archive's command line: which archive, and what to do with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ArchiveCommandLine {
  std::string archivePath;
  std::string siteDir;          // --site: the folder of the season's site
  std::string aliasPath;        // --alias: name pairs joined in the site's history
  std::string siteUrl;          // --site-url: where the site is served, ending in "/"
  std::string jsonPath;         // --json: the whole archive as JSON; "-" is stdout
  std::string csvPath;          // --csv: the whole archive as CSV; "-" is stdout
  std::string importPath;       // --import: a new archive from such a JSON
  bool list = false;            // --list: the days, one line each, on stdout
  std::string language = "en";  // --lang: the site's language, "en" or "ja"
  bool check = false;           // --check: SQLite's integrity check over the file
};

// Either settings to run with, or an exit code with the text already printed
// (help and version: 0; usage errors: 2, with a message on stderr). --help and
// --version take no other argument.
struct ParsedArchiveCommandLine {
  std::optional<ArchiveCommandLine> settings;
  int exitCode = 0;
};

ParsedArchiveCommandLine ParseArchiveCommandLine(const std::vector<std::string>& args);
