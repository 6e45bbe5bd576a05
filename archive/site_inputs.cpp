// What each keyed page shows, as a digest: a redraw passes over a page whose
// digest is the one it was drawn from last time. Every value a page shows
// goes in, with the program's version and the language of its texts, so that
// a new program or another language draws every page again.
#include <algorithm>

#include "archive/site_pages.h"
#include "archive/site_paging.h"
#include "platform/text_catalogue.h"

namespace {

InputDigest Started(const char* kind) {
  InputDigest digest;
  digest.Add(std::string(kind) + " " VELMORA_VERSION)
      .Add(static_cast<long long>(CurrentTextLanguage()));
  return digest;
}

void AddEntry(InputDigest& digest, const SeasonHistory& h, const HistoryEntry& e) {
  const HistoryDay& day = h.days[e.day];
  digest.Add(day.contestDate).Add(e.votes).Add(e.rank).Add(e.table);
  digest.Add(ShareBasis(h.GroupShare(e))).Add(ShareBasis(h.Share(e)));
  digest.Add(e.cleanedVotes).Add(e.cleanedRank);
  if (e.table >= 0 && static_cast<size_t>(e.table) < day.tableTitles.size()) {
    digest.Add(day.tableTitles[static_cast<size_t>(e.table)])
        .Add(day.tableSizes[static_cast<size_t>(e.table)]);
  }
}

}  // namespace

unsigned long long CharacterInputs(SiteContext& site, size_t c) {
  const SeasonHistory& h = site.history();
  const HistoryCharacter& character = h.characters[c];
  InputDigest digest = Started("character");
  digest.Add(site.Address(c)).Add(site.WorksFileOf(c)).Add(character.totalVotes);
  for (const std::string& name : character.names) digest.Add(name);
  const CharacterStanding& s = site.StandingOf(c);
  digest.Add(s.daysStood).Add(s.daysFirst).Add(s.averageShareBasis).Add(s.bestRank);
  for (const HistoryEntry& e : character.days) AddEntry(digest, h, e);
  // The charts' dates: every day from its first to its last.
  if (!character.days.empty()) {
    for (size_t d = character.days.front().day; d <= character.days.back().day; ++d) {
      digest.Add(h.days[d].contestDate);
    }
  }
  return digest.Value();
}

unsigned long long DayInputs(SiteContext& site, size_t d) {
  const SeasonHistory& h = site.history();
  const HistoryDay& day = h.days[d];
  InputDigest digest = Started("day");
  digest.Add(day.contestDate).Add(day.countedAt).Add(day.final).Add(day.counts);
  for (const int32_t counter : {day.totalVotes, day.invalidTimeVotes, day.repeatedCodeVotes,
                                day.tooManyNamesVotes, day.validVotes}) {
    digest.Add(counter);
  }
  digest.Add(day.reviewed).Add(static_cast<long long>(day.cleanLevel)).Add(day.cleanedValidVotes);
  for (const ArchivedThread& thread : day.threads) {
    digest.Add(thread.key).Add(thread.title).Add(thread.url);
  }
  for (size_t t = 0; t < day.tableTitles.size(); ++t) {
    digest.Add(day.tableTitles[t]).Add(day.tableVotes[t]);
  }
  digest.Add(d > 0 ? h.days[d - 1].contestDate : "");
  digest.Add(d + 1 < h.days.size() ? h.days[d + 1].contestDate : "");
  const std::string stem = DayStem(day.contestDate);
  const auto& exists = site.options().fileExists;
  for (const char* file : {"ranklist.html", "audit.html"}) {
    digest.Add(exists && exists("days/" + stem + "/" + file));
  }
  // In an order of the day's own: the characters' order in the history
  // moves with the whole season's votes.
  std::vector<std::pair<size_t, size_t>> entries = site.EntriesOn(d);
  std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    return h.characters[a.first].pages < h.characters[b.first].pages;
  });
  for (const auto& at : entries) {
    digest.Add(site.Address(at.first)).Add(h.characters[at.first].names.front());
    AddEntry(digest, h, site.Entry(at));
  }
  return digest.Value();
}
