// velmora-count --site DIR: after each recorded count, the day's ranklist and
// audit page in DIR/days/YYYY-MM-DD/ (the day's page links them), then the
// season's site redrawn from the archive, writing only the pages that
// changed. The run keeps the season's history between counts and reads again
// only the days with a new count. Everything it says goes to stderr.
#pragma once

#include <string>
#include <vector>

#include "archive/alias_file.h"
#include "archive/season_history_cache.h"
#include "cli/command_line.h"
#include "report/count_report.h"

class SiteOutput {
 public:
  explicit SiteOutput(const CommandLine& line) : line_(line), history_({}) {}

  // Reads the --alias file once, for the whole run; false with *error.
  bool Prepare(std::string* error);
  // Writes the day's files and redraws the site after report's count was
  // recorded in the archive. False (told on stderr) when a file or the site
  // could not be written.
  bool AfterRecordedCount(const CountReport& report);

 private:
  bool WriteDayFiles(const CountReport& report);

  const CommandLine& line_;
  SeasonHistoryCache history_;
};
