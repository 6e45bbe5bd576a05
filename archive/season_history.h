// The season as its site shows it, built from each day's result (the day's
// latest count): the days with their counters, leaders, threads and review,
// and every character with its page number and its votes, share and rank on
// each day it stood or got votes, official and cleaned.
//
// A character is one name (names are the same when their bytes are equal),
// or several spellings that an alias file joins; the archive itself is never
// changed by that. Names that may be one character spelled two ways
// (archive/name_variants.h) are only pointed out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/alias_file.h"
#include "archive/archived_count.h"
#include "archive/season_archive.h"
#include "text/sjis_to_utf8.h"

struct HistoryDay {
  std::string contestDate;
  std::string countedAt;  // of the day's latest count
  bool final = false;
  int32_t counts = 0;  // counts of the day in the archive
  int32_t totalVotes = 0;
  int32_t invalidTimeVotes = 0;
  int32_t repeatedCodeVotes = 0;
  int32_t tooManyNamesVotes = 0;
  int32_t validVotes = 0;
  std::vector<std::string> tableTitles;  // Shift_JIS: each group's, then the remainder's
  std::vector<int64_t> tableVotes;       // each table's votes in all, over its characters
  std::vector<int32_t> tableSizes;       // each table's characters
  std::vector<size_t> leaders;           // the characters with the most votes; none without votes
  std::vector<ArchivedThread> threads;   // the board's threads the day's result counted
  // The day's review: without one (a count recorded before reviews were
  // archived, or by a program that did not review it) the cleaned figures
  // below are 0 and clusters is empty.
  bool reviewed = false;
  ReviewLevel cleanLevel = ReviewLevel::kHigh;
  int32_t cleanedValidVotes = 0;
  std::vector<ArchivedCluster> clusters;  // at suspicious and above, in the review's order
};

struct HistoryEntry {
  size_t day = 0;  // index in SeasonHistory::days
  int32_t votes = 0;
  // Rank in the first of the day's ranked tables that lists the character
  // (ranked as the ranklist ranks: 1, 2, 2, 4); 0 for a listed name without
  // votes, which the ranklist does not rank.
  int32_t rank = 0;
  int32_t table = -1;  // that table, or the first group listing it; -1 for none
  // The same in the cleaned count (0 on a day without review): votes, and the
  // rank in the same table among the cleaned count's names (0 when the
  // cleaned count leaves the character without votes there).
  int32_t cleanedVotes = 0;
  int32_t cleanedRank = 0;
};

struct HistoryCharacter {
  std::vector<std::string> names;  // Shift_JIS; names[0] is shown, the others joined it by alias
  // The page number of each name (the archive's, never reused: see
  // SeasonArchive::ForEachName), in the order of names; 0 for a name the
  // archive gave none (a history built without an archive). pages[0] is the
  // character's page.
  std::vector<int64_t> pages;
  int64_t totalVotes = 0;
  std::vector<HistoryEntry> days;  // in day order
};

struct SeasonHistory {
  std::vector<HistoryDay> days;              // in date order
  std::vector<HistoryCharacter> characters;  // most votes in all first; equal totals by name bytes
  // Groups of characters (indexes, rising) whose names differ only in width
  // variants, trailing blanks or "&nbsp;" against a blank.
  std::vector<std::vector<size_t>> possiblySame;
  std::vector<std::string> unknownAliasNames;  // UTF-8 names of the alias file no day holds

  // The day's share of valid votes of an entry: 0 on a day without valid votes.
  double Share(const HistoryEntry& entry) const {
    const int32_t valid = days[entry.day].validVotes;
    return valid > 0 ? static_cast<double>(entry.votes) / valid : 0.0;
  }
  // The entry's share of the votes of its table (its group, or the names in
  // no group): 0 for an entry in no table or a table without votes.
  double GroupShare(const HistoryEntry& entry) const {
    if (entry.table < 0) return 0.0;
    const int64_t votes = days[entry.day].tableVotes[static_cast<size_t>(entry.table)];
    return votes > 0 ? static_cast<double>(entry.votes) / static_cast<double>(votes) : 0.0;
  }
  // The same in the day's cleaned count.
  double CleanedShare(const HistoryEntry& entry) const {
    const int32_t valid = days[entry.day].cleanedValidVotes;
    return valid > 0 ? static_cast<double>(entry.cleanedVotes) / valid : 0.0;
  }
};

// Builds the history one day's result at a time, in date order. A copy goes
// on from the days added so far, as the original would (SeasonHistoryCache
// keeps one between redraws).
class SeasonHistoryBuilder {
 public:
  explicit SeasonHistoryBuilder(const std::vector<NameAlias>& aliases);

  // The archive's page number of each name (by its bytes), for Finish.
  void SetPages(std::unordered_map<std::string, int64_t> pages) { pages_ = std::move(pages); }
  // counts: how many counts the archive holds for result's day.
  void AddDay(const ArchivedCount& result, int32_t counts);
  // The history; the builder is spent.
  SeasonHistory Finish();

 private:
  size_t CharacterOf(const std::string& name);
  // The entry of character on the day being added, made empty on its first
  // use that day; HasDayEntry: whether the day has one yet.
  HistoryEntry& DayEntry(size_t character);
  bool HasDayEntry(size_t character) const;
  // The steps of AddDay, on the day just begun in history_: each name's
  // votes into its character's entry, the characters each table lists
  // returned; each entry's table and rank; the cleaned count's votes and
  // ranks; the day's entrants without votes; the tables' totals and sizes,
  // the leaders, and each entry into its character's days.
  std::vector<std::vector<size_t>> AddVotes(const std::vector<ArchivedName>& names, size_t tables);
  void RankOfficial(std::vector<std::vector<size_t>>& members);
  void RankCleaned(const ArchivedReview& review, size_t tables);
  void AddEntrantsWithoutVotes(const std::vector<ArchivedGroup>& groups);
  void CloseDay(HistoryDay& day);
  const std::string& AliasRoot(const std::string& utf8);

  SeasonHistory history_;
  // Shared by copies: the same bytes always give the same text.
  std::shared_ptr<SjisToUtf8Cache> utf8_ = std::make_shared<SjisToUtf8Cache>();
  std::unordered_map<std::string, std::string> aliasParent_;  // UTF-8 name -> the name it joins
  std::unordered_map<std::string, size_t> characterByKey_;
  std::unordered_map<std::string, size_t> characterBySpelling_;
  std::map<std::string, bool> aliasNameSeen_;  // every alias name, and whether a day holds it
  std::unordered_map<std::string, int64_t> pages_;
  // The day being added: entries by character, each valid where its stamp is
  // the day's number from 1, and the characters that have one.
  std::vector<HistoryEntry> dayEntries_;
  std::vector<size_t> dayStamp_;
  std::vector<size_t> dayCharacters_;
};

// The history of the archive's days, with the alias pairs applied and the
// archive's page numbers.
bool BuildSeasonHistory(SeasonArchive& archive, const std::vector<NameAlias>& aliases,
                        SeasonHistory* history, std::string* error);
