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

// The group lookups of one call, answering as CounterOptions::IsInGroup and
// IsInAnyGroup do, from a table built once. Refers to the options' names,
// which must outlive it.
class GroupMembership {
 public:
  explicit GroupMembership(const CounterOptions& options)
      : inUse_(NameListInUse(options)), groupCount_(options.groups.size()) {
    if (!inUse_) return;
    for (std::size_t index = 0; index < groupCount_; ++index) {
      for (const std::string& name : options.groups[index].names) {
        std::vector<bool>& member = groupsOf_[name];
        member.resize(groupCount_);
        member[index] = true;
      }
    }
  }

  bool InGroup(const std::string& name, std::size_t index) const {
    if (!inUse_) return true;
    const auto found = groupsOf_.find(name);
    return found != groupsOf_.end() && found->second[index];
  }

  bool InAnyGroup(const std::string& name) const { return !inUse_ || groupsOf_.contains(name); }

  // In none of the groups; with no groups at all every name qualifies.
  bool InNoGroup(const std::string& name) const {
    return groupCount_ == 0 || (inUse_ && !groupsOf_.contains(name));
  }

 private:
  bool inUse_;
  std::size_t groupCount_;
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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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

// One ranked table of rows (in ranking order) under heading. Equal counts share
// a rank; the next lower count takes its position number (1, 2, 2, 4).
void WriteSection(std::FILE* out, const std::string& heading,
                  const std::vector<const RankEntry*>& rows, const GroupMembership& membership) {
  std::fprintf(out, "<hr>\n");
  std::fprintf(out, "<B>%s</B><br>\n", heading.c_str());
  std::fprintf(out, "<table border=1>\n");
  std::fprintf(out, "  <tr><td>Rank</td><td>Name</td><td>Votes</td></tr>\n");
  std::string escaped;
  std::size_t rank = 1;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0 && rows[r]->votes < rows[r - 1]->votes) rank = r + 1;
    EscapeName(rows[r]->name, escaped);
    std::fprintf(out, "  <tr%s><td>%zu</td><td>%s</td><td>%d</td></tr>\n",
                 membership.InAnyGroup(rows[r]->name) ? "" : " bgcolor=ff7777", rank,
                 escaped.c_str(), static_cast<int>(rows[r]->votes));
  }
  std::fprintf(out, "</table>\n");
}

template <typename Keep>
std::vector<const RankEntry*> SelectRows(const std::vector<RankEntry>& ranking, Keep keep) {
  std::vector<const RankEntry*> rows;
  for (const RankEntry& entry : ranking) {
    if (keep(entry.name)) rows.push_back(&entry);
  }
  return rows;
}

void WriteSections(std::FILE* out, const std::vector<RankEntry>& ranking,
                   const CounterOptions& options) {
  const GroupMembership membership(options);
  for (std::size_t index = 0; index < options.groups.size(); ++index) {
    const auto rows = SelectRows(
        ranking, [&](const std::string& name) { return membership.InGroup(name, index); });
    WriteSection(out, options.groups[index].title, rows, membership);
  }
  const auto rest =
      SelectRows(ranking, [&](const std::string& name) { return membership.InNoGroup(name); });
  WriteSection(out, "Names not in any of the above groups", rest, membership);
}

}  // namespace

bool TallyResult::WriteHtml(const std::string& path, const CounterOptions& options) const {
  const std::vector<RankEntry> ranking = BuildRanking(votesByName);
  const File out(std::fopen(path.c_str(), "w"));
  if (!out) return false;
  WriteHead(out.get(), *this);
  WriteSections(out.get(), ranking, options);
  std::fprintf(out.get(), "</body>\n");
  std::fprintf(out.get(), "</html>\n");
  return true;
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
