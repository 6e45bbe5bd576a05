// The season's history kept between redraws of a long run (velmora-count
// --watch --site): each day's result is read from the archive once, and again
// only when the day has a new count, so that a redraw after one count reads
// one day, not the season.
#pragma once

#include <map>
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

  std::vector<NameAlias> aliases_;
  std::map<std::string, CachedDay> days_;  // by contest date
};
