#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "counting/records.h"
#include "report/rank_order.h"

namespace {

struct RankEntry {
  std::string name;
  int32_t votes = 0;
};

bool NameListInUse(const CounterOptions& options) {
  return options.nameListLoaded && options.useNameList;
}

bool GroupHolds(const NameGroup& group, const std::string& name) {
  for (const std::string& member : group.names) {
    if (member == name) return true;
  }
  return false;
}

// Where one name belongs, as CounterOptions::IsInGroup and IsInAnyGroup answer.
class Membership {
 public:
  Membership(bool listInUse, const std::vector<bool>* groups)
      : listInUse_(listInUse), groups_(groups) {}

  bool InGroup(std::size_t index) const {
    return !listInUse_ || (groups_ != nullptr && (*groups_)[index]);
  }
  bool InAnyGroup() const { return !listInUse_ || groups_ != nullptr; }

 private:
  bool listInUse_;
  const std::vector<bool>* groups_;  // by group index; nullptr when in none
};

// The groups of every listed name, gathered once per call so that a row costs
// one lookup instead of a walk through every group. Refers to the options'
// names, which must outlive it.
class GroupTable {
 public:
  explicit GroupTable(const CounterOptions& options) : listInUse_(NameListInUse(options)) {
    if (!listInUse_) return;
    const std::size_t count = options.groups.size();
    for (std::size_t index = 0; index < count; ++index) {
      for (const std::string& name : options.groups[index].names) {
        std::vector<bool>& member = groupsOf_[name];
        member.resize(count);
        member[index] = true;
      }
    }
  }

  Membership Of(const std::string& name) const {
    if (!listInUse_) return Membership(false, nullptr);
    const auto found = groupsOf_.find(name);
    return Membership(true, found == groupsOf_.end() ? nullptr : &found->second);
  }

 private:
  bool listInUse_;
  std::unordered_map<std::string_view, std::vector<bool>> groupsOf_;
};

std::vector<RankEntry> BuildRanking(const std::map<std::string, int32_t>& votesByName) {
  std::vector<int32_t> votes;
  std::vector<const std::string*> names;
  votes.reserve(votesByName.size());
  names.reserve(votesByName.size());
  for (const auto& [name, count] : votesByName) {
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
// that order. Equal counts share a rank; the next lower count takes its
// position number (1, 2, 2, 4).
void WriteSection(std::FILE* out, const std::string& heading, const std::vector<RankEntry>& ranking,
                  const std::vector<Membership>& memberships,
                  const std::vector<std::size_t>& rows) {
  std::fprintf(out, "<hr>\n");
  std::fprintf(out, "<B>%s</B><br>\n", heading.c_str());
  std::fprintf(out, "<table border=1>\n");
  std::fprintf(out, "  <tr><td>Rank</td><td>Name</td><td>Votes</td></tr>\n");
  std::string escaped;
  std::size_t rank = 1;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const RankEntry& entry = ranking[rows[r]];
    if (r > 0 && entry.votes < ranking[rows[r - 1]].votes) rank = r + 1;
    EscapeName(entry.name, escaped);
    std::fprintf(out, "  <tr%s><td>%zu</td><td>%s</td><td>%d</td></tr>\n",
                 memberships[rows[r]].InAnyGroup() ? "" : " bgcolor=ff7777", rank, escaped.c_str(),
                 static_cast<int>(entry.votes));
  }
  std::fprintf(out, "</table>\n");
}

template <typename Keep>
std::vector<std::size_t> SelectRows(const std::vector<Membership>& memberships, Keep keep) {
  std::vector<std::size_t> rows;
  for (std::size_t index = 0; index < memberships.size(); ++index) {
    if (keep(memberships[index])) rows.push_back(index);
  }
  return rows;
}

void WriteSections(std::FILE* out, const std::vector<RankEntry>& ranking,
                   const CounterOptions& options) {
  const GroupTable table(options);
  std::vector<Membership> memberships;
  memberships.reserve(ranking.size());
  for (const RankEntry& entry : ranking) memberships.push_back(table.Of(entry.name));

  const std::size_t groupCount = options.groups.size();
  for (std::size_t group = 0; group < groupCount; ++group) {
    const auto rows =
        SelectRows(memberships, [group](const Membership& m) { return m.InGroup(group); });
    WriteSection(out, options.groups[group].title, ranking, memberships, rows);
  }
  // In none of the groups: every name when there are none; otherwise a name
  // that no group holds (while the list is not in use, every group holds all).
  const auto rest = SelectRows(memberships, [groupCount](const Membership& m) {
    return groupCount == 0 || !m.InAnyGroup();
  });
  WriteSection(out, "Names not in any of the above groups", ranking, memberships, rest);
}

bool WriteHtmlTo(std::FILE* out, const TallyResult& result, const std::vector<RankEntry>& ranking,
                 const CounterOptions& options) {
  WriteHead(out, result);
  WriteSections(out, ranking, options);
  std::fprintf(out, "</body>\n");
  std::fprintf(out, "</html>\n");
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

bool TallyResult::WriteHtml(const std::string& path, const CounterOptions& options) const {
  const std::vector<RankEntry> ranking = BuildRanking(votesByName);
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  const bool written = WriteHtmlTo(out, *this, ranking, options);
  // A full disk or a file size limit may only show when the buffer is flushed.
  return std::fclose(out) == 0 && written;
}

bool TallyResult::WriteHtml(std::FILE* out, const CounterOptions& options) const {
  return WriteHtmlTo(out, *this, BuildRanking(votesByName), options);
}

bool CounterOptions::IsInAnyGroup(const std::string& name) const {
  if (!nameListLoaded || !useNameList) return true;
  for (const NameGroup& group : groups) {
    if (GroupHolds(group, name)) return true;
  }
  return false;
}

bool CounterOptions::IsInGroup(const std::string& name, int32_t groupIndex) const {
  if (!nameListLoaded || !useNameList) return true;
  if (groupIndex < 0 || static_cast<std::size_t>(groupIndex) >= groups.size()) return false;
  return GroupHolds(groups[static_cast<std::size_t>(groupIndex)], name);
}
