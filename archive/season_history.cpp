/*
 * Turns the daily results of an archive into a history by character, where one character may have
 * several spellings. BuildSeasonHistory gives the builder the aliases, the page numbers and each
 * day's result in date order; AddDay sums and ranks the votes of a day and files them under the
 * characters, and Finish sorts the characters and settles what refers to them. Within a day the
 * entries stand in dayEntries_ by character index, and dayStamp_ tells which of them belong to
 * that day. Indexes follow first appearance until Finish renumbers them, and Finish moves the
 * history out, so a builder serves for one history.
 */
#include "archive/season_history.h"

#include <algorithm>
#include <numeric>

#include "archive/name_variants.h"

// Links the names of all pairs into trees whose root is the name shown. Pairs chain: with A kept
// for B, then B kept for C, the root of B is A, so C is hung under A as well.
SeasonHistoryBuilder::SeasonHistoryBuilder(const std::vector<NameAlias>& aliases) {
  for (const NameAlias& alias : aliases) {
    aliasNameSeen_.emplace(alias.kept, false);
    aliasNameSeen_.emplace(alias.merged, false);
    // emplace leaves a name that an earlier pair has linked as it is; only a new name starts as
    // its own root.
    aliasParent_.emplace(alias.kept, alias.kept);
    aliasParent_.emplace(alias.merged, alias.merged);
    const std::string kept = AliasRoot(alias.kept);
    const std::string merged = AliasRoot(alias.merged);
    // Only roots are linked, and never a root to itself. A later pair that reverses an earlier one
    // finds equal roots and changes nothing, so no circle can arise for AliasRoot to run round in.
    if (kept != merged) aliasParent_[merged] = kept;
  }
}

// The name that an aliased name's chain of pairs ends at (the one shown).
const std::string& SeasonHistoryBuilder::AliasRoot(const std::string& utf8) {
  // A name without a pair is its own root and the argument itself is returned, so the reference
  // lasts no longer than that argument.
  const std::string* at = &utf8;
  for (auto parent = aliasParent_.find(*at); parent != aliasParent_.end() && parent->second != *at;
       parent = aliasParent_.find(*at)) {
    at = &parent->second;
  }
  return *at;
}

// Finds the character of a spelling, or makes one when neither the spelling nor its key is known.
// A spelling is converted and keyed once; after that the first lookup answers.
size_t SeasonHistoryBuilder::CharacterOf(const std::string& name) {
  if (const auto known = characterBySpelling_.find(name); known != characterBySpelling_.end()) {
    return known->second;
  }
  // Spellings joined by alias share one key; every other name is its bytes.
  const std::string& utf8 = utf8_->Of(name);
  std::string key;
  if (const auto seen = aliasNameSeen_.find(utf8); seen != aliasNameSeen_.end()) {
    // Finish reports the alias names that were never marked here.
    seen->second = true;
    // The two prefixes keep a name's raw bytes from matching the alias key of another character.
    key = "alias\t" + AliasRoot(utf8);
  } else {
    key = "bytes\t" + name;
  }
  // Offers the next free index; it is taken, and a character added for it, only when the key is
  // new.
  auto [character, added] = characterByKey_.emplace(key, history_.characters.size());
  if (added) history_.characters.emplace_back();
  HistoryCharacter& c = history_.characters[character->second];
  c.names.push_back(name);
  // The alias file's kept name is the one shown, whichever came first.
  if (c.names.size() > 1 && key.rfind("alias\t", 0) == 0 && key.substr(6) == utf8) {
    // "alias\t" is 6 characters long, so the rest of the key is the root. When the new spelling is
    // that root it goes to the front, the place Finish takes the shown name from.
    std::swap(c.names.front(), c.names.back());
  }
  characterBySpelling_.emplace(name, character->second);
  return character->second;
}

// Gives the character's entry of the current day, cleared at the day's first request. The stamp is
// days.size() once the day is added, so it starts at 1 and the initial 0 matches no day; old
// entries need no clearing between days. A later call may enlarge dayEntries_ and so invalidate
// the reference.
HistoryEntry& SeasonHistoryBuilder::DayEntry(size_t character) {
  if (character >= dayEntries_.size()) {
    dayEntries_.resize(character + 1);
    dayStamp_.resize(character + 1, 0);
  }
  if (dayStamp_[character] != history_.days.size()) {
    dayStamp_[character] = history_.days.size();
    dayEntries_[character] = {};
    dayCharacters_.push_back(character);
  }
  return dayEntries_[character];
}

bool SeasonHistoryBuilder::HasDayEntry(size_t character) const {
  // A character first met today may lie beyond the end of dayStamp_, hence the range test.
  return character < dayStamp_.size() && dayStamp_[character] == history_.days.size();
}

namespace {

// The day's own figures of its result: counters, tables, threads, review.
HistoryDay DayOf(const ArchivedCount& c, int32_t counts) {
  HistoryDay day;
  day.contestDate = c.contestDate;
  day.countedAt = c.countedAt;
  day.final = c.final;
  day.counts = counts;
  day.totalVotes = c.totalVotes;
  day.invalidTimeVotes = c.invalidTimeVotes;
  day.repeatedCodeVotes = c.repeatedCodeVotes;
  day.tooManyNamesVotes = c.tooManyNamesVotes;
  day.validVotes = c.validVotes;
  for (const ArchivedGroup& group : c.groups) day.tableTitles.push_back(group.title);
  // The remainder comes after the groups: 2 groups give 3 titles and the table numbers 0 to 2.
  day.tableTitles.push_back(kRemainderTableTitle);
  day.threads = c.threads;
  if (c.review) {
    day.reviewed = true;
    day.cleanLevel = c.review->cleanLevel;
    day.cleanedValidVotes = c.review->validVotes;
    day.clusters = c.review->clusters;
  }
  return day;
}

// Ranks the characters of one table (indexes into entries, repeats allowed)
// by votes as the ranklist ranks names: most first, equal votes one rank
// (1, 2, 2, 4), ties in the order of their indexes; hands each its rank.
template <typename Ranked>
void RankTable(std::vector<size_t>& table, std::vector<HistoryEntry>& entries,
               int32_t HistoryEntry::*votes, Ranked ranked) {
  // A character with two spellings in a table is listed twice. unique drops only neighbours, so
  // the indexes are sorted first; that order then also settles ties, because the sort by votes is
  // stable.
  std::sort(table.begin(), table.end());
  table.erase(std::unique(table.begin(), table.end()), table.end());
  std::stable_sort(table.begin(), table.end(),
                   [&](size_t a, size_t b) { return entries[a].*votes > entries[b].*votes; });
  int32_t rank = 1;
  for (size_t r = 0; r < table.size(); ++r) {
    if (r > 0 && entries[table[r]].*votes < entries[table[r - 1]].*votes) {
      // With votes 9, 5, 5, 2 the rank stays 2 at r = 2 and becomes 4 at r = 3, where the votes
      // fall again.
      rank = static_cast<int32_t>(r + 1);
    }
    ranked(entries[table[r]], rank);
  }
}

}  // namespace

// Sums the votes by character and lists for each table the characters ranked in it. The day must
// already be in history_.days, since its index is taken from there.
std::vector<std::vector<size_t>> SeasonHistoryBuilder::AddVotes(
    const std::vector<ArchivedName>& names, size_t tables) {
  std::vector<std::vector<size_t>> members(tables);
  const size_t dayIndex = history_.days.size() - 1;
  for (const ArchivedName& name : names) {
    const size_t character = CharacterOf(name.name);
    HistoryEntry& entry = DayEntry(character);
    entry.day = dayIndex;
    entry.votes += name.votes;
    for (const ArchivedRank& rank : name.ranks) {
      // A rank outside the day's tables is passed over, but the name's votes still count.
      if (rank.table >= 0 && static_cast<size_t>(rank.table) < tables) {
        members[static_cast<size_t>(rank.table)].push_back(character);
      }
    }
  }
  return members;
}

// A character may stand in several tables, for instance through two spellings. Tables are taken in
// rising order and table is below 0 until set, so the first one gives both table and rank.
void SeasonHistoryBuilder::RankOfficial(std::vector<std::vector<size_t>>& members) {
  for (size_t t = 0; t < members.size(); ++t) {
    RankTable(members[t], dayEntries_, &HistoryEntry::votes,
              [&](HistoryEntry& entry, int32_t rank) {
                if (entry.table < 0) {
                  entry.table = static_cast<int32_t>(t);
                  entry.rank = rank;
                }
              });
  }
}

// Each character's cleaned votes of the day, ranked in the table its
// official entry stands in, over the characters the cleaned count ranks there.
void SeasonHistoryBuilder::RankCleaned(const ArchivedReview& review, size_t tables) {
  // Must follow RankOfficial, whose choice of table decides below which cleaned rank is kept.
  std::vector<std::vector<size_t>> members(tables);
  for (const ArchivedName& name : review.names) {
    const size_t character = CharacterOf(name.name);
    if (!HasDayEntry(character)) continue;  // the cleaned count only takes votes away
    dayEntries_[character].cleanedVotes += name.votes;
    for (const ArchivedRank& rank : name.ranks) {
      if (rank.table >= 0 && static_cast<size_t>(rank.table) < tables) {
        members[static_cast<size_t>(rank.table)].push_back(character);
      }
    }
  }
  for (size_t t = 0; t < tables; ++t) {
    RankTable(members[t], dayEntries_, &HistoryEntry::cleanedVotes,
              [&](HistoryEntry& entry, int32_t rank) {
                // Characters whose official table is another still take a place in this ranking,
                // but get no rank from it.
                if (entry.table == static_cast<int32_t>(t) && entry.cleanedVotes > 0) {
                  entry.cleanedRank = rank;
                }
              });
  }
}

// Comes after the votes are in, so that a character with votes under any spelling is skipped.
// Someone listed in two groups stands in the first, as the entry made there stops the second.
void SeasonHistoryBuilder::AddEntrantsWithoutVotes(const std::vector<ArchivedGroup>& groups) {
  const size_t dayIndex = history_.days.size() - 1;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const std::string& name : groups[g].names) {
      const size_t character = CharacterOf(name);
      if (HasDayEntry(character)) continue;
      DayEntry(character) = {dayIndex, 0, 0, static_cast<int32_t>(g)};
    }
  }
}

void SeasonHistoryBuilder::CloseDay(HistoryDay& day) {
  day.tableVotes.assign(day.tableTitles.size(), 0);
  day.tableSizes.assign(day.tableTitles.size(), 0);
  int32_t most = 0;
  for (const size_t character : dayCharacters_) {
    const HistoryEntry& entry = dayEntries_[character];
    // The day's highest votes are taken over all entries, including those in no table, which add
    // to no table's sum.
    most = std::max(most, entry.votes);
    if (entry.table < 0) continue;
    day.tableVotes[static_cast<size_t>(entry.table)] += entry.votes;
    ++day.tableSizes[static_cast<size_t>(entry.table)];
  }
  std::sort(dayCharacters_.begin(), dayCharacters_.end());
  for (const size_t character : dayCharacters_) {
    const HistoryEntry& entry = dayEntries_[character];
    HistoryCharacter& hc = history_.characters[character];
    hc.days.push_back(entry);
    hc.totalVotes += entry.votes;
    // On a day without votes the highest is 0; without the first test every entrant would be a
    // leader.
    if (most > 0 && entry.votes == most) day.leaders.push_back(character);
  }
}

void SeasonHistoryBuilder::AddDay(const ArchivedCount& c, int32_t counts) {
  // The day is added before anything else because stamps and day index both come from days.size().
  // The reference stays good to the end, as no step adds another day.
  HistoryDay& day = history_.days.emplace_back(DayOf(c, counts));
  // Each character's votes of the day: a character spelled two ways that day
  // gets the votes of both. The day's entries are kept by character (the
  // history is built the same way at every redraw of a watched site).
  dayCharacters_.clear();
  std::vector<std::vector<size_t>> members = AddVotes(c.names, day.tableTitles.size());
  // Each table ranked again over characters, as the ranklist ranks names;
  // without aliases this gives the archived ranks.
  RankOfficial(members);
  if (c.review) RankCleaned(*c.review, members.size());
  // The day's entrants without votes stood that day too.
  AddEntrantsWithoutVotes(c.groups);
  CloseDay(day);
}

SeasonHistory SeasonHistoryBuilder::Finish() {
  std::vector<HistoryCharacter>& characters = history_.characters;
  std::vector<size_t> order(characters.size());
  std::iota(order.begin(), order.end(), 0);
  // Most votes first; equal totals go by the bytes of the shown name, not by who appeared first.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (characters[a].totalVotes != characters[b].totalVotes) {
      return characters[a].totalVotes > characters[b].totalVotes;
    }
    return characters[a].names.front() < characters[b].names.front();
  });
  std::vector<size_t> placeOf(characters.size());
  std::vector<HistoryCharacter> sorted;
  sorted.reserve(characters.size());
  for (size_t place = 0; place < order.size(); ++place) {
    // Turns an old index into the new place: the order 2, 0, 1 gives character 2 place 0,
    // character 0 place 1 and character 1 place 2.
    placeOf[order[place]] = place;
    sorted.push_back(std::move(characters[order[place]]));
  }
  characters = std::move(sorted);
  for (HistoryCharacter& character : characters) {
    for (const std::string& name : character.names) {
      const auto page = pages_.find(name);
      // 0 stands for no known page.
      character.pages.push_back(page == pages_.end() ? 0 : page->second);
    }
  }
  for (HistoryDay& day : history_.days) {
    // The leaders still hold indexes from before the sort.
    for (size_t& leader : day.leaders) leader = placeOf[leader];
    std::sort(day.leaders.begin(), day.leaders.end());
  }

  // Characters whose spellings share a variant key, joined into groups.
  std::vector<size_t> parent(characters.size());
  std::iota(parent.begin(), parent.end(), 0);
  // Finds the first character of a group, shortening the path on the way.
  const auto root = [&](size_t c) {
    while (parent[c] != c) c = parent[c] = parent[parent[c]];
    return c;
  };
  std::unordered_map<std::string, size_t> byKey;
  for (size_t c = 0; c < characters.size(); ++c) {
    for (const std::string& name : characters[c].names) {
      const auto [known, added] = byKey.emplace(NameVariantKey(utf8_->Of(name)), c);
      if (!added) {
        const size_t a = root(known->second), b = root(c);
        // The smaller index becomes the root. If 3 and 5 share one key and 5 and 8 another, all
        // three end under 3, the best placed of them.
        parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  std::map<size_t, std::vector<size_t>> groups;
  for (size_t c = 0; c < characters.size(); ++c) groups[root(c)].push_back(c);
  for (auto& [first, members] : groups) {
    // A character alone in its group resembles no other and is left out.
    if (members.size() > 1) history_.possiblySame.push_back(std::move(members));
  }
  for (const auto& [name, seen] : aliasNameSeen_) {
    if (!seen) history_.unknownAliasNames.push_back(name);
  }
  // history_ is a member, so without the move it would be copied.
  return std::move(history_);
}

// *history is assigned only after every read has succeeded; on failure it keeps what it held.
bool BuildSeasonHistory(SeasonArchive& archive, const std::vector<NameAlias>& aliases,
                        SeasonHistory* history, std::string* error) {
  std::vector<ArchivedDay> days;
  if (!archive.ListDays(&days, error)) return false;
  std::unordered_map<std::string, int32_t> countsOfDay;
  for (const ArchivedDay& day : days) countsOfDay[day.contestDate] = day.counts;
  SeasonHistoryBuilder builder(aliases);
  std::unordered_map<std::string, int64_t> pages;
  if (!archive.NamePages(&pages, error)) return false;
  // Has to happen before Finish, which looks up the page of each spelling.
  builder.SetPages(std::move(pages));
  if (!archive.ForEachDayResult(
          [&](const ArchivedCount& result) {
            builder.AddDay(result, countsOfDay[result.contestDate]);
            return true;
          },
          error)) {
    return false;
  }
  *history = builder.Finish();
  return true;
}
