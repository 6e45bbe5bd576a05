/*
 * Turns the votes by name of a count into the HTML ranklist and answers the group lookups.
 * BuildRanking fixes the order once, and the tables then pick their rows by index into that
 * ranking. Whether the name list is in use decides which of two functions writes the sections.
 * Both WriteHtml overloads go through WriteHtmlTo and differ in who opens and closes the stream.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "counting/rank_order.h"
#include "counting/records.h"
#include "report/group_listings.h"
#include "report/group_title_html.h"

namespace {

struct RankEntry {
  std::string name;
  int32_t votes = 0;
};

// Both flags are needed: a loaded list with the switch cleared is not in use, nor is a set switch
// without a loaded list.
bool NameListInUse(const CounterOptions& options) {
  return options.nameListLoaded && options.useNameList;
}

bool GroupHolds(const NameGroup& group, const std::string& name) {
  for (const std::string& member : group.names) {
    if (member == name) return true;
  }
  return false;
}

// names and votes are parallel and filled in the map's key order, so one index from RankOrder
// selects both. The order among equal counts depends on that input order: A 2, B 1, C 1, D 3 comes
// out as D, A, C, B.
std::vector<RankEntry> BuildRanking(const std::map<std::string, int32_t>& votesByName) {
  std::vector<int32_t> votes;
  std::vector<const std::string*> names;
  votes.reserve(votesByName.size());
  names.reserve(votesByName.size());
  for (const auto& [name, count] : votesByName) {
    // The pointer stays good because the map is not changed before the names are copied into the
    // ranking.
    names.push_back(&name);
    votes.push_back(count);
  }
  std::vector<RankEntry> ranking;
  ranking.reserve(votes.size());
  for (const std::size_t index : RankOrder(votes)) ranking.push_back({*names[index], votes[index]});
  return ranking;
}

// "<" and ">" become entities; every other byte stays, "&" and '"' included.
// Shift_JIS second bytes never equal either, so a byte-wise pass is safe.
void EscapeName(const std::string& name, std::string& escaped) {
  // WriteSection passes the same string for each row, so the previous name has to go first.
  escaped.clear();
  for (const char byte : name) {
    if (byte == '<') {
      escaped += "&lt;";
    } else if (byte == '>') {
      escaped += "&gt;";
    } else {
      escaped += byte;
    }
  }
}

void WriteHead(std::FILE* out, const TallyResult& result) {
  const SYSTEMTIME& t = result.tallyTime;
  std::fprintf(out, "<html>\n");
  std::fprintf(out, "  <head>\n");
  std::fprintf(out, "  <title>Velmora 2006 Ranklist %04d/%02d/%02d %02d:%02d:%02d</title>\n",
               t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  std::fprintf(out,
               "  <meta http-equiv=\"content-type\" content=\"text/html; charset=Shift_JIS\">\n");
  std::fprintf(out, "  </head>\n");
  std::fprintf(out, "<body>\n");
  std::fprintf(out,
               "  <div align=center><Font size=5>Velmora 2006 Ranklist %04d/%02d/%02d "
               "%02d:%02d:%02d</font></div>\n",
               t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  std::fprintf(out,
               "  <div><font color=ff0000>Warning: Keep in mind that the results here are not "
               "accurate as there's no knowledge whether an authentication code is valid. Just use "
               "this ranklist as a reference!</font></div><hr>\n");
  std::fprintf(out, "<div>Total votes: %d<br>\n", static_cast<int>(result.totalVotes));
  std::fprintf(out, "Votes with invalid time: %d<br>\n", static_cast<int>(result.invalidTimeVotes));
  std::fprintf(out, "Votes with repeated code: %d<br>\n",
               static_cast<int>(result.repeatedCodeVotes));
  std::fprintf(out, "Votes with too many names: %d<br>\n",
               static_cast<int>(result.tooManyNamesVotes));
  std::fprintf(out, "Valid votes: %d</div>\n", static_cast<int>(result.validVotes));
  std::fprintf(out, "<hr>\n");
  std::fprintf(out,
               "<div>Names not in today's list are shown with background in <font "
               "color=ff7777>light red</font>.</div>\n");
}

// One ranked table under heading: the ranking entries at the indexes rows, in
// that order; a row whose listed flag is clear has the light red background.
// Equal counts share a rank; the next lower count takes its position number
// (1, 2, 2, 4).
void WriteSection(std::FILE* out, const std::string& heading, const std::vector<RankEntry>& ranking,
                  const std::vector<bool>& listed, std::span<const std::size_t> rows) {
  std::fprintf(out, "<hr>\n");
  // The heading goes out as it is and must already be HTML; group titles come through
  // GroupTitleHtml for that reason.
  std::fprintf(out, "<B>%s</B><br>\n", heading.c_str());
  std::fprintf(out, "<table border=1>\n");
  std::fprintf(out, "  <tr><td>Rank</td><td>Name</td><td>Votes</td></tr>\n");
  std::string escaped;
  std::size_t rank = 1;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const RankEntry& entry = ranking[rows[r]];
    // Compares with the previous row of this table, not of the whole ranking, so ranks start at 1
    // in each table. Counts 5, 3, 3, 1 give rank 2 at r = 1, keep it at r = 2 and give 4 at r = 3.
    // The rows must run from high to low counts, since a rise would keep the old rank.
    if (r > 0 && entry.votes < ranking[rows[r - 1]].votes) rank = r + 1;
    EscapeName(entry.name, escaped);
    std::fprintf(out, "  <tr%s><td>%zu</td><td>%s</td><td>%d</td></tr>\n",
                 listed[rows[r]] ? "" : " bgcolor=ff7777", rank, escaped.c_str(),
                 static_cast<int>(entry.votes));
  }
  std::fprintf(out, "</table>\n");
}

constexpr const char* kRestHeading = "Names not in any of the above groups";

// While the list is not in use every group holds every name, and the last
// table holds them only when there are no groups.
void WriteSectionsWithoutList(std::FILE* out, const std::vector<RankEntry>& ranking,
                              const CounterOptions& options) {
  // No row turns red here: without a list in use no name counts as missing from it.
  const std::vector<bool> listed(ranking.size(), true);
  std::vector<std::size_t> all(ranking.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  for (const NameGroup& group : options.groups)
    WriteSection(out, GroupTitleHtml(group.title), ranking, listed, all);
  // The last table is written in either case; when there are groups it has just its header row.
  const std::span<const std::size_t> rest =
      options.groups.empty() ? std::span<const std::size_t>(all) : std::span<const std::size_t>();
  WriteSection(out, kRestHeading, ranking, listed, rest);
}

// A name in no group goes to the last table, with the light red background.
void WriteSectionsOfList(std::FILE* out, const std::vector<RankEntry>& ranking,
                         const CounterOptions& options) {
  const GroupListings listings(options.groups);
  std::vector<std::span<const GroupListings::Listing>> groupsOfRow;
  groupsOfRow.reserve(ranking.size());
  std::vector<bool> listed(ranking.size());
  std::vector<std::size_t> rest;
  // The pass runs in ranking order, so rest is already sorted from high to low counts, as the
  // ranks in WriteSection need. A name may be in several groups; an empty span is what clears its
  // listed flag and sends it to rest.
  for (std::size_t r = 0; r < ranking.size(); ++r) {
    groupsOfRow.push_back(listings.Of(ranking[r].name));
    listed[r] = !groupsOfRow.back().empty();
    if (!listed[r]) rest.push_back(r);
  }
  const RowsByGroup rowsByGroup(groupsOfRow, options.groups.size());
  for (std::size_t group = 0; group < options.groups.size(); ++group)
    WriteSection(out, GroupTitleHtml(options.groups[group].title), ranking, listed,
                 rowsByGroup.Of(group));
  WriteSection(out, kRestHeading, ranking, listed, rest);
}

bool WriteHtmlTo(std::FILE* out, const TallyResult& result, const std::vector<RankEntry>& ranking,
                 const CounterOptions& options) {
  WriteHead(out, result);
  if (NameListInUse(options)) {
    WriteSectionsOfList(out, ranking, options);
  } else {
    WriteSectionsWithoutList(out, ranking, options);
  }
  std::fprintf(out, "</body>\n");
  std::fprintf(out, "</html>\n");
  // The results of the single prints are not checked. A failed one leaves the stream's error flag
  // set, which ferror reports, while fflush brings out errors of the text still buffered.
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

bool TallyResult::WriteHtml(const std::string& path, const CounterOptions& options) const {
  const std::vector<RankEntry> ranking = BuildRanking(votesByName);
  // Mode "w" empties an existing file at once, so a write that fails later leaves a partial page,
  // not the old one.
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  // Kept in a variable so that the stream is closed even when the writing failed.
  const bool written = WriteHtmlTo(out, *this, ranking, options);
  // A full disk or a file size limit may only show when the buffer is flushed.
  return std::fclose(out) == 0 && written;
}

// Writes at the current position of the caller's stream and leaves it open.
bool TallyResult::WriteHtml(std::FILE* out, const CounterOptions& options) const {
  return WriteHtmlTo(out, *this, BuildRanking(votesByName), options);
}

// Answers true for every name while the list is not in use. Otherwise the name must equal a member
// byte for byte, and a list without groups gives false.
bool CounterOptions::IsInAnyGroup(const std::string& name) const {
  if (!nameListLoaded || !useNameList) return true;
  for (const NameGroup& group : groups) {
    if (GroupHolds(group, name)) return true;
  }
  return false;
}

// The index is not looked at while the list is not in use, so even -1 gives true then. The sign
// test comes first, so the cast sees no negative index.
bool CounterOptions::IsInGroup(const std::string& name, int32_t groupIndex) const {
  if (!nameListLoaded || !useNameList) return true;
  if (groupIndex < 0 || static_cast<std::size_t>(groupIndex) >= groups.size()) return false;
  return GroupHolds(groups[static_cast<std::size_t>(groupIndex)], name);
}
