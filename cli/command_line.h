// velmora-count's command line: what the user asked for, read into plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "counting/settings_rules.h"

// Grouped as --help shows them; each group is filled by one function in
// command_line.cpp.
struct CommandLine {
  // What to count.
  std::optional<std::string> dateText;      // --date, read with the dialog's date rule
  std::optional<std::string> maxNamesText;  // --max-names, read with the dialog's limit rule
  bool useNameList = true;                  // cleared by --no-name-list
  // Where from.
  std::optional<std::string> proxy;  // --proxy; set means the proxy is used
  std::string boardAddress;          // --board, without a trailing "/"
  std::string nameListSiteAddress;   // --name-list-site, with a trailing "/"
  // Where to.
  std::string outputPath = "ranklist.html";  // never "-" (stdout carries the log)
  // --watch and its reload settings.
  // Outputs that explain the count; each empty when not asked for.
  std::string auditPath;      // --audit: the audit page
  std::string jsonPath;       // --json: the result as JSON
  std::string csvPath;        // --csv: the result as CSV
  std::string reviewCsvPath;  // --review-csv: the posts of the review's clusters as CSV
  // The review of the valid votes that those outputs show.
  std::string dismissPath;          // --dismiss: ids of clusters found innocent; empty: none
  std::string cleanLevel = "high";  // --clean-level: "high" or "suspicious"
  // --lang: the language of the pages for people (the audit page), "en" or
  // "ja"; the ranklist, log, JSON, CSV and stderr are the same in both.
  std::string language = "en";
  // --archive: the season archive that records every successful count; empty
  // when not asked for.
  std::string archivePath;
  // --site: the season's site, redrawn from the archive after each recorded
  // count, with the day's ranklist and audit page in days/YYYY-MM-DD/; empty
  // when not asked for. --alias and --site-url as velmora-archive takes them.
  std::string siteDir;
  std::string siteAliasPath;
  std::string siteUrl;  // ending in "/" once read
  bool watch = false;
  int newInterval = kNewThreadIntervals[0].minutes;  // minutes of an item of that list
  int oldInterval = kOldThreadIntervals[0].minutes;
  bool autoReloadNew = true;
  bool autoReloadOld = false;
  // Fetch time limits, each 1..kLongestTimeLimitSeconds.
  long connectTimeoutSeconds = 30;
  long stallTimeoutSeconds = 60;
  long totalTimeoutSeconds = 600;
};

constexpr long kLongestTimeLimitSeconds = 86400;

// The outcome of reading argv: either settings to run with, or an exit code
// with the text already printed (help and version: 0; usage errors: 2, with a
// message on stderr).
struct ParsedCommandLine {
  std::optional<CommandLine> settings;
  int exitCode = 0;
};

// defaultBoard and defaultNameListSite are the build's addresses.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   const std::string& defaultBoard,
                                   const std::string& defaultNameListSite);

#include "counting/records.h"

// The options a job and a count run with: the contest date and the limit by the
// dialog's text rules against today, the switches and intervals as given.
// Every text that the dialog would have replaced, a date that is no calendar
// date and a limit below 1 add a line to notes that says what the count will
// do (the values themselves stay as the dialog would take them).
CounterOptions ToCounterOptions(const CommandLine& line, const SYSTEMTIME& today,
                                std::vector<std::string>* notes);
