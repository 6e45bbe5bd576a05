#include "archive/season_history_cache.h"

#include <unordered_map>

bool SeasonHistoryCache::Build(SeasonArchive& archive, SeasonHistory* history, std::string* error) {
  std::vector<ArchivedDay> days;
  if (!archive.ListDays(&days, error)) return false;
  std::vector<std::string> changed;
  std::map<std::string, CachedDay> kept;
  for (const ArchivedDay& day : days) {
    const auto cached = days_.find(day.contestDate);
    if (cached != days_.end() && cached->second.day.counts == day.counts &&
        cached->second.day.latestCountedAt == day.latestCountedAt) {
      kept.emplace(day.contestDate, std::move(cached->second));
    } else {
      changed.push_back(day.contestDate);
      kept[day.contestDate].day = day;
    }
  }
  if (!archive.ForEachDayResultOf(
          changed,
          [&](const ArchivedCount& result) {
            kept[result.contestDate].result = result;
            return true;
          },
          error)) {
    days_.clear();
    return false;
  }
  days_ = std::move(kept);

  SeasonHistoryBuilder builder(aliases_);
  std::unordered_map<std::string, int64_t> pages;
  if (!archive.ForEachName(
          [&](int64_t page, const std::string& name) {
            pages.emplace(name, page);
            return true;
          },
          error)) {
    return false;
  }
  builder.SetPages(std::move(pages));
  for (const auto& [date, cached] : days_) builder.AddDay(cached.result, cached.day.counts);
  *history = builder.Finish();
  return true;
}
