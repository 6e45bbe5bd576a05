// The season's history kept between redraws of a long run (velmora-count
// --watch --site): each day's result is read from the archive once, and again
// only when the day has a new count, so that a redraw after one count reads
// one day, not the season. The history of the days before the season's last
// is kept too, so that a count of the last day (what a watch records) adds
// that one day to it rather than building the whole season again.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/alias_file.h"
#include "archive/archived_count.h"
#include "archive/season_archive.h"
#include "archive/season_history.h"

class SeasonHistoryCache {
 public:
  explicit SeasonHistoryCache(std::vector<NameAlias> aliases) : aliases_(std::move(aliases)) {}

  // The history of the archive's days as BuildSeasonHistory gives it, the
  // days without a new count since the last call taken from this cache.
  bool Build(SeasonArchive& archive, SeasonHistory* history, std::string* error);

 private:
  struct CachedDay {
    ArchivedDay day;  // the day as it stood when its result was read
    ArchivedCount result;
  };

  // Reads the days whose count changed since the last call into days_, and
  // drops the kept builder when it holds one of them.
  bool ReadChangedDays(SeasonArchive& archive, std::string* error);
  // A copy of the builder after the days of days_ before index last, going
  // on from the kept one, which then holds those days.
  SeasonHistoryBuilder BuilderBefore(size_t last);

  std::vector<NameAlias> aliases_;
  std::map<std::string, CachedDay> days_;  // by contest date
  // The builder after the first builtDays_ days of days_ (no pages set);
  // none before the first Build and after a day it holds was read again.
  std::optional<SeasonHistoryBuilder> built_;
  size_t builtDays_ = 0;
};
