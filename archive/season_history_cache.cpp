#include "archive/season_history_cache.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

bool SeasonHistoryCache::ReadChangedDays(SeasonArchive& archive, std::string* error) {
  std::vector<ArchivedDay> days;
  if (!archive.ListDays(&days, error)) return false;
  std::vector<std::string> changed;
  std::map<std::string, CachedDay> kept;
  size_t stillListed = 0;  // of the days cached
  for (const ArchivedDay& day : days) {
    const auto cached = days_.find(day.contestDate);
    if (cached != days_.end()) ++stillListed;
    if (cached != days_.end() && cached->second.day == day) {
      kept.emplace(day.contestDate, std::move(cached->second));
    } else {
      changed.push_back(day.contestDate);
      kept[day.contestDate].day = day;
    }
  }
  // A day gone from the archive leaves no earlier history standing.
  const bool anyGone = stillListed != days_.size();
  if (!archive.ForEachDayResultOf(
          changed,
          [&](const ArchivedCount& result) {
            kept[result.contestDate].result = result;
            return true;
          },
          error)) {
    days_.clear();
    built_.reset();
    builtDays_ = 0;
    return false;
  }
  days_ = std::move(kept);
  size_t unchanged = 0;
  if (!anyGone) {
    for (const auto& [date, cached] : days_) {
      if (std::find(changed.begin(), changed.end(), date) != changed.end()) break;
      ++unchanged;
    }
  }
  // The kept builder holds a day read again: it starts over.
  if (builtDays_ > unchanged) {
    built_.reset();
    builtDays_ = 0;
  }
  return true;
}

SeasonHistoryBuilder SeasonHistoryCache::BuilderBefore(size_t last) {
  if (!built_) built_.emplace(aliases_);
  auto day = days_.begin();
  std::advance(day, builtDays_);
  for (; builtDays_ < last; ++builtDays_, ++day) {
    built_->AddDay(day->second.result, day->second.day.counts);
  }
  return *built_;
}

bool SeasonHistoryCache::Build(SeasonArchive& archive, SeasonHistory* history, std::string* error) {
  if (!ReadChangedDays(archive, error)) return false;
  std::unordered_map<std::string, int64_t> pages;
  if (!archive.NamePages(&pages, error)) return false;
  // The days before the last come from the kept builder; the last, which a
  // watch's next count changes again, is added to a copy of it.
  const size_t last = days_.empty() ? 0 : days_.size() - 1;
  SeasonHistoryBuilder builder = BuilderBefore(last);
  if (!days_.empty()) {
    const CachedDay& lastDay = days_.rbegin()->second;
    builder.AddDay(lastDay.result, lastDay.day.counts);
  }
  builder.SetPages(std::move(pages));
  *history = builder.Finish();
  return true;
}
