// What each keyed page shows, as a digest: a redraw passes over a page whose
// digest is the one it was drawn from last time. Every value a page shows
// goes in, with the program's version and the language of its texts, so that
// a new program or another language draws every page again.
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

// Two 32-bit values as one, for a digest.
long long Pair(int64_t high, int64_t low) {
  return static_cast<long long>((static_cast<unsigned long long>(high) << 32) ^
                                static_cast<uint32_t>(low));
}

unsigned long long EntryDigestOf(SiteContext& site, const HistoryEntry& e) {
  const SeasonHistory& h = site.history();
  InputDigest digest;
  digest.Add(static_cast<long long>(site.EntryFrame(e.day, e.table)));
  digest.Add(Pair(e.votes, e.rank)).Add(Pair(e.table, e.cleanedRank)).Add(e.cleanedVotes);
  // The shares as shown: a share that rounds the same leaves the page as it is.
  digest.Add(Pair(ShareBasis(h.GroupShare(e)), ShareBasis(h.Share(e))));
  return digest.Value();
}

}  // namespace

unsigned long long SiteContext::EntryDigest(size_t c, size_t e) {
  if (entryDigests_.empty()) {
    entryDigests_.resize(h_.characters.size());
    for (size_t k = 0; k < h_.characters.size(); ++k) {
      entryDigests_[k].reserve(h_.characters[k].days.size());
      for (const HistoryEntry& entry : h_.characters[k].days) {
        entryDigests_[k].push_back(EntryDigestOf(*this, entry));
      }
    }
  }
  return entryDigests_[c][e];
}

unsigned long long SiteContext::NameFrame(size_t c) {
  if (nameFrames_.empty()) {
    nameFrames_.resize(h_.characters.size());
    for (size_t k = 0; k < h_.characters.size(); ++k) {
      InputDigest frame;
      frame.Add(Address(k)).Add(h_.characters[k].names.front());
      nameFrames_[k] = frame.Value();
    }
  }
  return nameFrames_[c];
}

unsigned long long SiteContext::EntryFrame(size_t d, int32_t table) {
  if (entryFrames_.empty()) {
    entryFrames_.resize(h_.days.size());
    for (size_t day = 0; day < h_.days.size(); ++day) {
      const HistoryDay& hd = h_.days[day];
      InputDigest frame;
      frame.Add(hd.contestDate);
      entryFrames_[day].push_back(frame.Value());
      for (size_t t = 0; t < hd.tableTitles.size(); ++t) {
        InputDigest inTable = frame;
        inTable.Add(hd.tableTitles[t]).Add(hd.tableSizes[t]);
        entryFrames_[day].push_back(inTable.Value());
      }
    }
  }
  const std::vector<unsigned long long>& frames = entryFrames_[d];
  const bool inTable = table >= 0 && static_cast<size_t>(table) + 1 < frames.size();
  return frames[inTable ? static_cast<size_t>(table) + 1 : 0];
}

unsigned long long CharacterInputs(SiteContext& site, size_t c) {
  const SeasonHistory& h = site.history();
  const HistoryCharacter& character = h.characters[c];
  InputDigest digest = Started("character");
  digest.Add(site.Address(c)).Add(site.WorksFileOf(c)).Add(character.totalVotes);
  for (const std::string& name : character.names) digest.Add(name);
  const CharacterStanding& s = site.StandingOf(c);
  digest.Add(s.daysStood).Add(s.daysFirst).Add(s.averageShareBasis).Add(s.bestRank);
  for (size_t e = 0; e < character.days.size(); ++e) {
    digest.Add(static_cast<long long>(site.EntryDigest(c, e)));
  }
  // The charts' dates: every day from its first to its last.
  if (!character.days.empty()) {
    for (size_t d = character.days.front().day; d <= character.days.back().day; ++d) {
      digest.Add(static_cast<long long>(site.EntryFrame(d, -1)));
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
  // Whatever the characters' order in the history (it moves with the whole
  // season's votes): each entry's own digest, summed.
  unsigned long long entries = 0;
  for (const auto& [c, e] : site.EntriesOn(d)) {
    InputDigest entry;
    entry.Add(static_cast<long long>(site.NameFrame(c)))
        .Add(static_cast<long long>(site.EntryDigest(c, e)));
    entries += entry.Value();
  }
  digest.Add(static_cast<long long>(site.EntriesOn(d).size())).Add(static_cast<long long>(entries));
  return digest.Value();
}
