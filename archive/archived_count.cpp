/*
 * Copies the result of a count into the self-contained value that the season archive stores.
 * ArchivedCountOf fills it from the tally and the options and, when a review is given, adds the
 * counted threads and the cleaned count. The official votes, the cleaned votes and the bare vote
 * map given to RankedNamesOf all pass through BuildRankTables and then ArchivedNamesOf, so the
 * same code ranks all three.
 */
#include "archive/archived_count.h"

#include <algorithm>

#include "counting/contest_date_text.h"
#include "counting/voting_window.h"
#include "report/count_report.h"
#include "report/rank_tables.h"

namespace {

// Rows refer to names by index, so the names are moved over first, in their own order. Walking the
// tables from first to last then leaves each name's ranks in table order.
std::vector<ArchivedName> ArchivedNamesOf(RankTables tables) {
  std::vector<ArchivedName> names;
  names.reserve(tables.names.size());
  for (RankedName& name : tables.names) {
    names.push_back({std::move(name.name), name.votes, name.listed, {}});
  }
  for (size_t t = 0; t < tables.tables.size(); ++t) {
    for (const RankedRow& row : tables.tables[t].rows) {
      names[row.name].ranks.push_back({static_cast<int32_t>(t), row.rank});
    }
  }
  return names;
}

// text with every byte that is no printable ASCII written as %XX: a board's
// address, a thread key or a cluster id taken from posts stay valid JSON and
// CSV text however hostile the board.
std::string PrintableAscii(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // A plain char may be signed, and a byte such as 0x83 would then give a negative index below;
    // as unsigned it becomes %83. A space is escaped too, while a % already in the text stays as
    // it is.
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

std::vector<ArchivedThread> CountedThreads(const ThreadCache& cache, const VoteAudit& audit) {
  std::vector<ArchivedThread> threads;
  for (const uint32_t t : audit.CountingOrder()) {
    // The order gives one index for both lists, so an index beyond either of them is skipped.
    if (t >= audit.Threads().size() || t >= cache.threads.size()) continue;
    if (audit.Threads()[t].status != ThreadStatus::kCounted) continue;
    const std::string url = PrintableAscii(cache.threads[t].url);
    // The key is cut from the escaped address, so it is printable ASCII as well.
    threads.push_back({ThreadKeyOf(url), cache.threads[t].title, url});
  }
  return threads;
}

ArchivedReview ReviewOf(const VoteReview& review, const CounterOptions& options) {
  ArchivedReview out;
  out.cleanLevel = review.cleanLevel;
  // The cleaned count's other counters are the official ones.
  out.validVotes = review.cleaned.result.validVotes;
  out.names = ArchivedNamesOf(BuildRankTables(review.cleaned.result, options));
  for (const ReviewCluster& cluster : review.clusters) {
    if (cluster.level < ReviewLevel::kSuspicious) continue;
    ArchivedCluster& c = out.clusters.emplace_back();
    c.id = PrintableAscii(cluster.id);
    c.level = cluster.level;
    for (const ReviewSignal& signal : cluster.signals) {
      // Signals of kinds A, B, A leave A, B: the first occurrence fixes the place.
      if (std::find(c.kinds.begin(), c.kinds.end(), signal.kind) == c.kinds.end()) {
        c.kinds.push_back(signal.kind);
      }
    }
    c.votes = static_cast<int32_t>(cluster.votes.size());
    c.dismissed = cluster.dismissed;
  }
  return out;
}

}  // namespace

ArchivedCount ArchivedCountOf(const TallyResult& result, const CounterOptions& options,
                              const std::string& board, const CountReview* reviewed) {
  ArchivedCount count;
  count.contestDate = ContestDateText(options);
  count.countedAt = FormatTime(result.tallyTime);
  count.final = IsCountedAfterWindow(count.contestDate, count.countedAt);
  count.maxNamesPerVote = options.maxNamesPerVote;
  count.useNameList = options.useNameList;
  count.nameListLoaded = options.nameListLoaded;
  count.nameListApplied = DayListApplies(options);
  count.board = board;
  count.totalVotes = result.totalVotes;
  count.invalidTimeVotes = result.invalidTimeVotes;
  count.repeatedCodeVotes = result.repeatedCodeVotes;
  count.tooManyNamesVotes = result.tooManyNamesVotes;
  count.validVotes = result.validVotes;
  count.groups.reserve(options.groups.size());
  for (const NameGroup& group : options.groups) count.groups.push_back({group.title, group.names});
  count.names = ArchivedNamesOf(BuildRankTables(result, options));
  if (reviewed) {
    count.threads = CountedThreads(reviewed->cache, reviewed->audit);
    count.review = ReviewOf(reviewed->review, options);
  }
  return count;
}

std::vector<ArchivedName> RankedNamesOf(const std::map<std::string, int32_t>& votesByName,
                                        const std::vector<ArchivedGroup>& groups, bool useNameList,
                                        bool nameListLoaded) {
  TallyResult result;
  result.votesByName = votesByName;
  CounterOptions options;
  options.useNameList = useNameList;
  options.nameListLoaded = nameListLoaded;
  options.groups.reserve(groups.size());
  // NameGroup takes the names first and ArchivedGroup the title, so the order here is the reverse
  // of that in ArchivedCountOf.
  for (const ArchivedGroup& group : groups) options.groups.push_back({group.names, group.title});
  return ArchivedNamesOf(BuildRankTables(result, options));
}

// For "board/123//" end drops to 9, the search back from 8 finds the slash at 5, and the key is
// "123". Text without a slash is its own key; empty text or slashes alone give an empty key.
std::string ThreadKeyOf(const std::string& url) {
  size_t end = url.size();
  while (end > 0 && url[end - 1] == '/') --end;
  const size_t slash = url.rfind('/', end == 0 ? 0 : end - 1);
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return begin < end ? url.substr(begin, end - begin) : std::string();
}

// A count stamped with the closing second itself is already after the window, and so is one from
// any later date.
bool IsCountedAfterWindow(const std::string& contestDate, const std::string& countedAt) {
  // Both texts are fixed-width, so their order is the order of the times.
  return countedAt >= contestDate + " " + std::string(kVotingWindowEndText);
}
