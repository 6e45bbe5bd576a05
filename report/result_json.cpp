#include "report/result_json.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "report/rank_tables.h"
#include "report/review_impact.h"
#include "text/json_text.h"
#include "text/sjis_to_utf8.h"

namespace {

class JsonWriter {
 public:
  JsonWriter(std::FILE* out, const CountReport& report) : buffer_(out), r_(report) {}

  bool Write() {
    std::string& o = buffer_.text();
    o += "{\n";
    Settings();
    Counters();
    Groups();
    Names();
    Threads();
    Verdicts();
    NearMisses();
    if (r_.review) Review(*r_.review);
    o += "}\n";
    return buffer_.Flush();
  }

 private:
  std::string& o() { return buffer_.text(); }

  // Keys are this writer's own plain names: nothing in them needs escaping.
  void Key(std::string_view key) {
    o() += '"';
    o() += key;
    o() += "\":";
  }
  void Text(std::string_view key, std::string_view utf8) {
    Key(key);
    AppendJsonString(o(), utf8);
  }
  // sjis must outlive the writer (it keys the conversion cache).
  void Sjis(std::string_view key, std::string_view sjis) { Text(key, utf8_.Of(sjis)); }
  void SjisOnce(std::string_view key, std::string_view sjis) {
    if (IsPlainAsciiText(sjis)) {
      Text(key, sjis);
      return;
    }
    scratch_.clear();
    converter_.AppendTo(sjis, scratch_);
    Text(key, scratch_);
  }
  void Number(std::string_view key, long long value) {
    Key(key);
    AppendNumber(o(), value);
  }
  void Time(std::string_view key, const SYSTEMTIME& t) {
    Key(key);
    o() += '"';
    AppendTime(o(), t);
    o() += '"';
  }
  // A strength from 0 to 1, with three decimals.
  void Fraction(std::string_view key, double value) {
    Key(key);
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", value);
    o() += text;
  }
  // A text the post shows of its poster; null when it shows none.
  void PosterText(std::string_view key, std::string_view sjis) {
    if (sjis.empty()) {
      Key(key);
      o() += "null";
    } else {
      SjisOnce(key, sjis);
    }
  }
  void Bool(std::string_view key, bool value) {
    Key(key);
    o() += value ? "true" : "false";
  }

  void Settings() {
    const CounterOptions& options = r_.options;
    char date[16];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", options.year, options.month, options.day);
    o() += ' ';
    Text("contestDate", date);
    o() += ",\n ";
    Number("maxNamesPerVote", options.maxNamesPerVote);
    o() += ",\n ";
    Bool("useNameList", options.useNameList);
    o() += ",\n ";
    Bool("nameListLoaded", options.nameListLoaded);
    o() += ",\n ";
    Bool("nameListApplied", DayListApplies(options));
    o() += ",\n ";
    Text("board", r_.boardAddress);
    o() += ",\n ";
    Text("cacheLoadTime", FormatTime(r_.cache.loadTime));
    o() += ",\n ";
    Text("tallyTime", FormatTime(r_.result.tallyTime));
    o() += ",\n";
  }

  void Counters() {
    const TallyResult& t = r_.result;
    o() += ' ';
    Number("totalVotes", t.totalVotes);
    o() += ",\n ";
    Number("invalidTimeVotes", t.invalidTimeVotes);
    o() += ",\n ";
    Number("repeatedCodeVotes", t.repeatedCodeVotes);
    o() += ",\n ";
    Number("tooManyNamesVotes", t.tooManyNamesVotes);
    o() += ",\n ";
    Number("validVotes", t.validVotes);
    o() += ",\n";
  }

  void Groups() {
    o() += ' ';
    Key("groups");
    o() += '[';
    const std::vector<NameGroup>& groups = r_.options.groups;
    for (size_t g = 0; g < groups.size(); ++g) {
      o() += g ? ",\n  {" : "\n  {";
      SjisOnce("title", groups[g].title);
      o() += ',';
      Key("names");
      o() += '[';
      for (size_t n = 0; n < groups[g].names.size(); ++n) {
        if (n) o() += ',';
        // Converted afresh: most listed names are never met again, and the
        // cache would keep every one of a long list.
        scratch_.clear();
        converter_.AppendTo(groups[g].names[n], scratch_);
        AppendJsonString(o(), scratch_);
      }
      o() += "]}";
      buffer_.Spill();
    }
    o() += "],\n";
  }

  void Names() {
    const RankTables tables = BuildRankTables(r_.result, r_.options);
    o() += ' ';
    Key("tables");
    o() += '[';
    for (size_t t = 0; t < tables.tables.size(); ++t) {
      o() += t ? ",\n  {" : "\n  {";
      SjisOnce("title", tables.tables[t].title);
      o() += ',';
      Bool("remainder", tables.tables[t].remainder);
      o() += ',';
      Number("rows", static_cast<long long>(tables.tables[t].rows.size()));
      o() += '}';
      buffer_.Spill();
    }
    o() += "],\n ";
    // Each name's rank in each table that lists it, in table order.
    std::vector<std::vector<std::pair<size_t, int32_t>>> ranks(tables.names.size());
    for (size_t t = 0; t < tables.tables.size(); ++t) {
      for (const RankedRow& row : tables.tables[t].rows) ranks[row.name].push_back({t, row.rank});
    }
    Key("names");
    o() += '[';
    for (size_t n = 0; n < tables.names.size(); ++n) {
      const RankedName& name = tables.names[n];
      o() += n ? ",\n  {" : "\n  {";
      SjisOnce("name", name.name);
      o() += ',';
      Text("nameHex", HexOfBytes(name.name));
      o() += ',';
      Number("votes", name.votes);
      o() += ',';
      Bool("listed", name.listed);
      o() += ',';
      Key("ranks");
      o() += '[';
      for (size_t k = 0; k < ranks[n].size(); ++k) {
        if (k) o() += ',';
        o() += '{';
        Number("table", static_cast<long long>(ranks[n][k].first));
        o() += ',';
        Number("rank", ranks[n][k].second);
        o() += '}';
      }
      o() += "]}";
      buffer_.Spill();
    }
    o() += "],\n";
  }

  void Threads() {
    o() += ' ';
    Key("threads");
    o() += '[';
    const std::vector<ThreadRecord>& threads = r_.cache.threads;
    for (size_t i = 0; i < threads.size(); ++i) {
      const ThreadRecord& thread = threads[i];
      const ThreadVerdict& verdict = r_.audit.Threads()[i];
      o() += i ? ",\n  {" : "\n  {";
      Sjis("url", thread.url);
      o() += ',';
      Bool("loaded", thread.loaded);
      o() += ',';
      Number("posts", static_cast<long long>(thread.posts.size()));
      if (!thread.posts.empty()) {
        o() += ',';
        Text("firstPostTime", FormatTime(thread.posts.front().postTime));
        o() += ',';
        Text("lastPostTime", FormatTime(thread.posts.back().postTime));
      }
      o() += ',';
      Text("status", ThreadStatusName(verdict.status));
      o() += ',';
      Number("countOrder", verdict.countOrder);
      o() += '}';
    }
    o() += "],\n";
  }

  void PostFields(uint32_t thread, const PostRecord& post, VoteVerdict verdict) {
    o() += '{';
    Number("thread", thread);
    o() += ',';
    Number("post", post.number);
    o() += ',';
    SjisOnce("code", post.code);
    o() += ',';
    Time("time", post.postTime);
    o() += ',';
    Key("names");
    o() += '[';
    const char* separator = "";
    for (const std::string_view name : post.names) {
      o() += separator;
      AppendJsonString(o(), utf8_.Of(name));
      separator = ",";
    }
    o() += "],";
    Text("verdict", VerdictName(verdict));
  }

  void Verdicts() {
    o() += ' ';
    Key("verdicts");
    o() += '[';
    bool first = true;
    const std::vector<ThreadRecord>& threads = r_.cache.threads;
    const std::vector<PostVerdict>& all = r_.audit.Posts();
    for (size_t i = 0; i < all.size(); ++i) {
      if (i + kPrefetchFar < all.size()) {
        const PostVerdict& ahead = all[i + kPrefetchFar];
        PrefetchPostFar(threads[ahead.thread].posts[ahead.post]);
      }
      if (i + kPrefetchNear < all.size()) {
        const PostVerdict& ahead = all[i + kPrefetchNear];
        PrefetchPostNear(threads[ahead.thread].posts[ahead.post]);
      }
      const PostVerdict& v = all[i];
      o() += first ? "\n  " : ",\n  ";
      first = false;
      PostFields(v.thread, threads[v.thread].posts[v.post], v.verdict);
      if (v.verdict == VoteVerdict::kRepeatedCode && v.firstThread != kNoPost) {
        o() += ',';
        Key("firstUse");
        o() += '{';
        Number("thread", v.firstThread);
        o() += ',';
        Number("post", threads[v.firstThread].posts[v.firstPost].number);
        o() += '}';
      } else if (v.verdict == VoteVerdict::kInvalidTime) {
        o() += ',';
        Text("timeFault", TimeFaultName(v.timeFault));
      } else if (v.verdict == VoteVerdict::kTooManyNames) {
        o() += ',';
        if (v.overGroup == kOverTotal) {
          Key("overGroup");
          o() += "null";
        } else {
          Sjis("overGroup", r_.options.groups[static_cast<size_t>(v.overGroup)].title);
        }
      }
      o() += '}';
      buffer_.Spill();
    }
    // The posts of threads that took no part in the count, thread by thread.
    for (size_t i = 0; i < threads.size(); ++i) {
      const ThreadStatus status = r_.audit.Threads()[i].status;
      if (status == ThreadStatus::kCounted) continue;
      for (const PostRecord& post : threads[i].posts) {
        o() += first ? "\n  " : ",\n  ";
        first = false;
        PostFields(static_cast<uint32_t>(i), post, VoteVerdict::kThreadSkipped);
        o() += ',';
        Text("threadStatus", ThreadStatusName(status));
        o() += '}';
        buffer_.Spill();
      }
    }
    o() += "],\n";
  }

  void NearMissFields(long long thread, const NearMiss& miss) {
    o() += '{';
    Key("thread");
    o() += thread < 0 ? "null" : std::to_string(thread);
    o() += ',';
    Number("post", miss.postNumber);
    o() += ',';
    Text("kind", NearMissKindName(miss.kind));
    o() += ',';
    SjisOnce("text", miss.excerpt);
    o() += '}';
  }

  void NearMisses() {
    o() += ' ';
    Key("nearMisses");
    o() += '[';
    bool first = true;
    for (const NearMiss& miss : UnmatchableListNames(r_.options)) {
      o() += first ? "\n  " : ",\n  ";
      first = false;
      NearMissFields(-1, miss);
    }
    long long omitted = 0;
    const std::vector<ThreadRecord>& threads = r_.cache.threads;
    for (size_t i = 0; i < threads.size(); ++i) {
      omitted += threads[i].nearMissesOmitted;
      for (const NearMiss& miss : threads[i].nearMisses) {
        o() += first ? "\n  " : ",\n  ";
        first = false;
        NearMissFields(static_cast<long long>(i), miss);
        buffer_.Spill();
      }
    }
    o() += "],\n ";
    Number("nearMissesOmitted", omitted);
    o() += r_.review ? ",\n" : "\n";
  }

  void Ranks(std::string_view key, const std::vector<TableRank>& ranks) {
    Key(key);
    o() += '[';
    for (size_t k = 0; k < ranks.size(); ++k) {
      if (k) o() += ',';
      o() += '{';
      Number("table", static_cast<long long>(ranks[k].table));
      o() += ',';
      Number("rank", ranks[k].rank);
      o() += '}';
    }
    o() += ']';
  }

  void Cluster(const ReviewCluster& cluster) {
    o() += '{';
    Text("id", cluster.id);
    o() += ',';
    Text("level", ReviewLevelName(cluster.level));
    o() += ',';
    Fraction("strength", cluster.strength);
    o() += ',';
    Bool("dismissed", cluster.dismissed);
    o() += ',';
    Key("keys");
    o() += '[';
    for (size_t i = 0; i < cluster.keys.size(); ++i) {
      if (i) o() += ',';
      AppendJsonString(o(), cluster.keys[i]);
    }
    o() += "],";
    Key("signals");
    o() += '[';
    for (size_t i = 0; i < cluster.signals.size(); ++i) {
      const ReviewSignal& signal = cluster.signals[i];
      o() += i ? ",\n    {" : "\n    {";
      Text("kind", SignalKindName(signal.kind));
      o() += ',';
      Fraction("strength", signal.strength);
      o() += ',';
      SjisOnce("evidence", signal.evidence);
      o() += '}';
    }
    o() += "],";
    Key("posts");
    o() += '[';
    for (size_t i = 0; i < cluster.votes.size(); ++i) {
      const PostVerdict& v = r_.audit.Posts()[cluster.votes[i]];
      const ThreadRecord& thread = r_.cache.threads[v.thread];
      const PostRecord& post = thread.posts[v.post];
      const PosterFeatures* poster = thread.PosterOf(v.post);
      o() += i ? ",\n    {" : "\n    {";
      Number("thread", v.thread);
      o() += ',';
      Number("post", post.number);
      o() += ',';
      Number("second", SecondOfDay(post.postTime));
      o() += ',';
      PosterText("boardId", poster ? poster->BoardId() : std::string_view());
      o() += ',';
      PosterText("trip", poster ? poster->Trip() : std::string_view());
      o() += '}';
    }
    o() += "]}";
  }

  void Review(const VoteReview& review) {
    o() += ' ';
    Key("review");
    o() += "{\n  ";
    Text("cleanLevel", ReviewLevelName(review.cleanLevel));
    o() += ",\n  ";
    Key("clusters");
    o() += '[';
    for (size_t i = 0; i < review.clusters.size(); ++i) {
      o() += i ? ",\n   " : "\n   ";
      Cluster(review.clusters[i]);
      buffer_.Spill();
    }
    o() += "],\n  ";
    const TallyResult& t = review.cleaned.result;
    Key("cleaned");
    o() += '{';
    Number("removedVotes", review.cleaned.removedVotes);
    o() += ',';
    Number("totalVotes", t.totalVotes);
    o() += ',';
    Number("invalidTimeVotes", t.invalidTimeVotes);
    o() += ',';
    Number("repeatedCodeVotes", t.repeatedCodeVotes);
    o() += ',';
    Number("tooManyNamesVotes", t.tooManyNamesVotes);
    o() += ',';
    Number("validVotes", t.validVotes);
    o() += ',';
    Key("names");
    o() += '[';
    const ReviewImpact impact = CompareCounts(r_.result, t, r_.options);
    for (size_t n = 0; n < impact.names.size(); ++n) {
      const NameImpact& name = impact.names[n];
      o() += n ? ",\n   {" : "\n   {";
      SjisOnce("name", name.name);
      o() += ',';
      Text("nameHex", HexOfBytes(name.name));
      o() += ',';
      Number("votes", name.votes);
      o() += ',';
      Number("officialVotes", name.officialVotes);
      o() += ',';
      Ranks("ranks", name.ranks);
      o() += ',';
      Ranks("officialRanks", name.officialRanks);
      o() += '}';
      buffer_.Spill();
    }
    o() += "]}\n }\n";
  }

  StreamBuffer buffer_;
  const CountReport& r_;
  SjisToUtf8Cache utf8_;
  SjisToUtf8 converter_;
  std::string scratch_;
};

}  // namespace

bool WriteResultJson(std::FILE* out, const CountReport& report) {
  JsonWriter writer(out, report);
  return writer.Write() && std::fflush(out) == 0 && !std::ferror(out);
}
