/*
 * Writes a count report as one JSON object, appending text to a StreamBuffer that is spilled
 * inside the long loops and flushed at the end. Write calls one method per section in a fixed
 * order. JsonWriter formats keys and values while the methods add the commas, brackets and line
 * breaks by hand to the same string, so each must leave exactly the separator the next one
 * expects. Shift_JIS text goes through either a conversion cache or a one-off converter. The
 * official rank tables are built once, at construction, and serve both the names and the review.
 */
#include "report/result_json.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "counting/contest_date_text.h"
#include "report/counter_fields_json.h"
#include "report/rank_tables.h"
#include "report/review_impact.h"
#include "text/json_text.h"
#include "text/json_writer.h"
#include "text/sjis_to_utf8.h"

namespace {

// Holds the report by reference, so the report must stay alive and unchanged while the writer is
// in use.
class ResultJsonWriter {
 public:
  ResultJsonWriter(std::FILE* out, const CountReport& report)
      : buffer_(out),
        r_(report),
        tables_(BuildRankTables(report.result, report.options)),
        json_(buffer_.text()) {}

  // The appends report no errors of their own; a failed write shows only in the result of Flush.
  // The test for Review must be the same one NearMisses uses to choose its last separator.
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

  // sjis must outlive the writer (it keys the conversion cache).
  void Sjis(std::string_view key, std::string_view sjis) { json_.Text(key, utf8_.Of(sjis)); }
  // Converts without keeping the result, so sjis need only live for the call. Each call overwrites
  // scratch_.
  void SjisOnce(std::string_view key, std::string_view sjis) {
    // Plain ASCII has the same bytes in UTF-8, so it needs no conversion.
    if (IsPlainAsciiText(sjis)) {
      json_.Text(key, sjis);
      return;
    }
    scratch_.clear();
    converter_.AppendTo(sjis, scratch_);
    json_.Text(key, scratch_);
  }
  void Time(std::string_view key, const SYSTEMTIME& t) {
    json_.Key(key);
    // AppendTime writes straight into the output, so the quotes are added here and the text gets
    // no JSON escaping.
    o() += '"';
    AppendTime(o(), t);
    o() += '"';
  }
  // A text the post shows of its poster; null when it shows none.
  void PosterText(std::string_view key, std::string_view sjis) {
    if (sjis.empty()) {
      json_.Null(key);
    } else {
      SjisOnce(key, sjis);
    }
  }

  void Settings() {
    const CounterOptions& options = r_.options;
    const std::string date = ContestDateText(options);
    o() += ' ';
    json_.Text("contestDate", date);
    o() += ",\n ";
    json_.Number("maxNamesPerVote", options.maxNamesPerVote);
    o() += ",\n ";
    json_.Bool("useNameList", options.useNameList);
    o() += ",\n ";
    json_.Bool("nameListLoaded", options.nameListLoaded);
    o() += ",\n ";
    // Worked out from the options as a whole, unlike the two flags above, which are copied: a list
    // can be loaded and still not apply.
    json_.Bool("nameListApplied", DayListApplies(options));
    o() += ",\n ";
    json_.Text("board", r_.boardAddress);
    o() += ",\n ";
    json_.Text("cacheLoadTime", FormatTime(r_.cache.loadTime));
    o() += ",\n ";
    json_.Text("tallyTime", FormatTime(r_.result.tallyTime));
    o() += ",\n";
  }

  void Counters() {
    o() += ' ';
    CounterFields(r_.result, ",\n ");
    o() += ",\n";
  }

  // The five counters of a count, in the official count and the cleaned.
  void CounterFields(const TallyResult& t, std::string_view separator) {
    // The official count passes ",\n " to put each counter on its own line, the cleaned count ","
    // to keep them on one.
    WriteCounterFields(json_, o(), t, separator);
  }

  void Groups() {
    o() += ' ';
    json_.Key("groups");
    o() += '[';
    const std::vector<NameGroup>& groups = r_.options.groups;
    for (size_t g = 0; g < groups.size(); ++g) {
      // The separator comes before each element, so no comma trails: two groups give "[", a line
      // each with a comma between, then "]", and no groups give "[]".
      o() += g ? ",\n  {" : "\n  {";
      SjisOnce("title", groups[g].title);
      o() += ',';
      json_.Key("names");
      o() += '[';
      for (size_t n = 0; n < groups[g].names.size(); ++n) {
        if (n) o() += ',';
        // Converted afresh: most listed names are never met again, and the
        // cache would keep every one of a long list.
        scratch_.clear();
        converter_.AppendTo(groups[g].names[n], scratch_);
        json_.String(scratch_);
      }
      o() += "]}";
      // Spilling happens between groups, so all the names of one group are held in the buffer at
      // once.
      buffer_.Spill();
    }
    o() += "],\n";
  }

  void Names() {
    const RankTables& tables = tables_;
    o() += ' ';
    json_.Key("tables");
    o() += '[';
    for (size_t t = 0; t < tables.tables.size(); ++t) {
      o() += t ? ",\n  {" : "\n  {";
      SjisOnce("title", tables.tables[t].title);
      o() += ',';
      json_.Bool("remainder", tables.tables[t].remainder);
      o() += ',';
      // Only the number of rows is given here; the ranks themselves are written with each name
      // below.
      json_.Number("rows", static_cast<long long>(tables.tables[t].rows.size()));
      o() += '}';
      buffer_.Spill();
    }
    o() += "],\n ";
    // Each name's rank in each table that lists it, in table order.
    std::vector<std::vector<TableRank>> ranks(tables.names.size());
    for (size_t t = 0; t < tables.tables.size(); ++t) {
      // row.name is an index into tables.names, not a text. With the tables as the outer loop, a
      // name ranked 2 in table 0 and 1 in table 3 gets {0,2} then {3,1}; a name in no table keeps
      // an empty list.
      for (const RankedRow& row : tables.tables[t].rows) ranks[row.name].push_back({t, row.rank});
    }
    json_.Key("names");
    o() += '[';
    for (size_t n = 0; n < tables.names.size(); ++n) {
      const RankedName& name = tables.names[n];
      o() += n ? ",\n  {" : "\n  {";
      NameFields(name.name, name.votes);
      o() += ',';
      json_.Bool("listed", name.listed);
      o() += ',';
      Ranks("ranks", ranks[n]);
      o() += '}';
      buffer_.Spill();
    }
    o() += "],\n";
  }

  // The fields that open a name's row, in the official count and the cleaned.
  void NameFields(std::string_view name, long long votes) {
    SjisOnce("name", name);
    o() += ',';
    // The hex is of the unconverted bytes, so names that look alike after conversion can still be
    // told apart.
    json_.Text("nameHex", HexOfBytes(name));
    o() += ',';
    json_.Number("votes", votes);
  }

  void Threads() {
    o() += ' ';
    json_.Key("threads");
    o() += '[';
    const std::vector<ThreadRecord>& threads = r_.cache.threads;
    for (size_t i = 0; i < threads.size(); ++i) {
      const ThreadRecord& thread = threads[i];
      // The audit's threads run parallel to the cache's, so index i must mean the same thread in
      // both; the audit has to come from this very cache.
      const ThreadVerdict& verdict = r_.audit.Threads()[i];
      o() += i ? ",\n  {" : "\n  {";
      Sjis("url", thread.url);
      o() += ',';
      json_.Bool("loaded", thread.loaded);
      o() += ',';
      json_.Number("posts", static_cast<long long>(thread.posts.size()));
      // front() and back() are undefined on an empty vector, so a thread without posts has neither
      // time field.
      if (!thread.posts.empty()) {
        o() += ',';
        json_.Text("firstPostTime", FormatTime(thread.posts.front().postTime));
        o() += ',';
        json_.Text("lastPostTime", FormatTime(thread.posts.back().postTime));
      }
      o() += ',';
      json_.Text("status", ThreadStatusName(verdict.status));
      o() += ',';
      json_.Number("countOrder", verdict.countOrder);
      o() += '}';
    }
    o() += "],\n";
  }

  // Leaves the object open after the verdict: the caller adds the fields that belong to its case
  // and then the closing brace.
  void PostFields(uint32_t thread, const PostRecord& post, VoteVerdict verdict) {
    o() += '{';
    // thread is an index into the "threads" array, while post is the post's own number and not its
    // index.
    json_.Number("thread", thread);
    o() += ',';
    json_.Number("post", post.number);
    o() += ',';
    SjisOnce("code", post.code);
    o() += ',';
    Time("time", post.postTime);
    o() += ',';
    json_.Key("names");
    o() += '[';
    const char* separator = "";
    for (const std::string_view name : post.names) {
      o() += separator;
      // Uses the cache, so a name repeated over many posts is converted once. The cached key needs
      // the name's text to stay alive, which the report ensures.
      json_.String(utf8_.Of(name));
      separator = ",";
    }
    o() += "],";
    json_.Text("verdict", VerdictName(verdict));
  }

  void Verdicts() {
    o() += ' ';
    json_.Key("verdicts");
    o() += '[';
    // Shared by both loops below, so the comma is right even when the first loop writes nothing.
    bool first = true;
    const std::vector<ThreadRecord>& threads = r_.cache.threads;
    const std::vector<PostVerdict>& all = r_.audit.Posts();
    for (size_t i = 0; i < all.size(); ++i) {
      // The prefetches only warm memory for posts about to be read, first from further off and
      // then from close by; the output doesn't depend on them. The bounds check keeps the
      // lookahead inside the list: at a distance of 16 with 100 verdicts, the last one is made at
      // i = 83.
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
      // A repeated code without a known first post matches none of the branches and gets no extra
      // field. The check also keeps kNoPost from being used as an index.
      if (v.verdict == VoteVerdict::kRepeatedCode && v.firstThread != kNoPost) {
        o() += ',';
        json_.Key("firstUse");
        o() += '{';
        json_.Number("thread", v.firstThread);
        o() += ',';
        // firstPost is an index into the thread's posts; the number is looked up so that it
        // matches the "post" fields elsewhere.
        json_.Number("post", threads[v.firstThread].posts[v.firstPost].number);
        o() += '}';
      } else if (v.verdict == VoteVerdict::kInvalidTime) {
        o() += ',';
        json_.Text("timeFault", TimeFaultName(v.timeFault));
      } else if (v.verdict == VoteVerdict::kTooManyNames) {
        o() += ',';
        // overGroup is a group index except when it equals kOverTotal, so that value must be
        // caught before the lookup.
        if (v.overGroup == kOverTotal) {
          json_.Null("overGroup");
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
        // These posts have no verdict of their own in this loop, so all get kThreadSkipped, and
        // threadStatus tells why the thread was left out.
        PostFields(static_cast<uint32_t>(i), post, VoteVerdict::kThreadSkipped);
        o() += ',';
        json_.Text("threadStatus", ThreadStatusName(status));
        o() += '}';
        buffer_.Spill();
      }
    }
    o() += "],\n";
  }

  void NearMissFields(long long thread, const NearMiss& miss) {
    o() += '{';
    json_.Key("thread");
    // A negative thread stands for a near miss that belongs to no thread and is written as null.
    o() += thread < 0 ? "null" : std::to_string(thread);
    o() += ',';
    json_.Number("post", miss.postNumber);
    o() += ',';
    json_.Text("kind", NearMissKindName(miss.kind));
    o() += ',';
    SjisOnce("text", miss.excerpt);
    o() += '}';
  }

  void NearMisses() {
    o() += ' ';
    json_.Key("nearMisses");
    o() += '[';
    bool first = true;
    // Near misses of the name list itself come first; they have no thread, hence the -1.
    for (const NearMiss& miss : UnmatchableListNames(r_.options)) {
      o() += first ? "\n  " : ",\n  ";
      first = false;
      NearMissFields(-1, miss);
    }
    long long omitted = 0;
    const std::vector<ThreadRecord>& threads = r_.cache.threads;
    for (size_t i = 0; i < threads.size(); ++i) {
      // Added outside the inner loop, so a thread with an empty list still contributes its omitted
      // number.
      omitted += threads[i].nearMissesOmitted;
      for (const NearMiss& miss : threads[i].nearMisses) {
        o() += first ? "\n  " : ",\n  ";
        first = false;
        NearMissFields(static_cast<long long>(i), miss);
        buffer_.Spill();
      }
    }
    o() += "],\n ";
    json_.Number("nearMissesOmitted", omitted);
    // This is the last official field. A comma without a review after it, or a review without the
    // comma, would make the document invalid JSON.
    o() += r_.review ? ",\n" : "\n";
  }

  void Ranks(std::string_view key, const std::vector<TableRank>& ranks) {
    json_.Key(key);
    o() += '[';
    for (size_t k = 0; k < ranks.size(); ++k) {
      if (k) o() += ',';
      o() += '{';
      // The index refers to the top-level "tables" array, for cleaned ranks as well as official
      // ones.
      json_.Number("table", static_cast<long long>(ranks[k].table));
      o() += ',';
      json_.Number("rank", ranks[k].rank);
      o() += '}';
    }
    o() += ']';
  }

  void Cluster(const ReviewCluster& cluster) {
    o() += '{';
    // The id and the keys are written without conversion, unlike the evidence below, so they must
    // already be valid UTF-8.
    json_.Text("id", cluster.id);
    o() += ',';
    json_.Text("level", ReviewLevelName(cluster.level));
    o() += ',';
    json_.Fraction("strength", cluster.strength);
    o() += ',';
    json_.Bool("dismissed", cluster.dismissed);
    o() += ',';
    json_.Key("keys");
    o() += '[';
    for (size_t i = 0; i < cluster.keys.size(); ++i) {
      if (i) o() += ',';
      json_.String(cluster.keys[i]);
    }
    o() += "],";
    json_.Key("signals");
    o() += '[';
    for (size_t i = 0; i < cluster.signals.size(); ++i) {
      const ReviewSignal& signal = cluster.signals[i];
      o() += i ? ",\n    {" : "\n    {";
      json_.Text("kind", SignalKindName(signal.kind));
      o() += ',';
      json_.Fraction("strength", signal.strength);
      o() += ',';
      SjisOnce("evidence", signal.evidence);
      o() += '}';
    }
    o() += "],";
    json_.Key("posts");
    o() += '[';
    for (size_t i = 0; i < cluster.votes.size(); ++i) {
      // A vote is an index into the audit's posts, which in turn gives the thread and post
      // indexes: vote 7 may lead to thread 0, post 11, and so to threads[0].posts[11].
      const PostVerdict& v = r_.audit.Posts()[cluster.votes[i]];
      const ThreadRecord& thread = r_.cache.threads[v.thread];
      const PostRecord& post = thread.posts[v.post];
      const PosterFeatures* poster = thread.PosterOf(v.post);
      o() += i ? ",\n    {" : "\n    {";
      json_.Number("thread", v.thread);
      o() += ',';
      json_.Number("post", post.number);
      o() += ',';
      // Seconds since midnight: 10:01:30 becomes 36090.
      json_.Number("second", SecondOfDay(post.postTime));
      o() += ',';
      // A post may have no poster features; the empty view then makes PosterText write null, so
      // the key is there either way.
      PosterText("boardId", poster ? poster->BoardId() : std::string_view());
      o() += ',';
      PosterText("trip", poster ? poster->Trip() : std::string_view());
      o() += '}';
    }
    o() += "]}";
  }

  void Review(const VoteReview& review) {
    o() += ' ';
    json_.Key("review");
    o() += "{\n  ";
    json_.Text("cleanLevel", ReviewLevelName(review.cleanLevel));
    o() += ",\n  ";
    json_.Key("clusters");
    o() += '[';
    for (size_t i = 0; i < review.clusters.size(); ++i) {
      o() += i ? ",\n   " : "\n   ";
      Cluster(review.clusters[i]);
      buffer_.Spill();
    }
    o() += "],\n  ";
    const TallyResult& t = review.cleaned.result;
    json_.Key("cleaned");
    o() += '{';
    json_.Number("removedVotes", review.cleaned.removedVotes);
    o() += ',';
    CounterFields(t, ",");
    o() += ',';
    json_.Key("names");
    o() += '[';
    // Passing tables_ avoids building the official tables again. The result also holds names left
    // without cleaned votes, so they appear with 0 votes and no ranks.
    const ReviewImpact impact = CompareCounts(tables_, t, r_.options);
    for (size_t n = 0; n < impact.names.size(); ++n) {
      const NameImpact& name = impact.names[n];
      o() += n ? ",\n   {" : "\n   {";
      // Here votes are the cleaned ones. impact ends with this method, so its names must not go
      // through the cache, whose keys have to outlive the writer.
      NameFields(name.name, name.votes);
      o() += ',';
      json_.Number("officialVotes", name.officialVotes);
      o() += ',';
      Ranks("ranks", name.ranks);
      o() += ',';
      Ranks("officialRanks", name.officialRanks);
      o() += '}';
      buffer_.Spill();
    }
    // Closes the names, the cleaned count and the review in turn; no comma follows, as this is the
    // document's last field.
    o() += "]}\n }\n";
  }

  // Members are initialised in the order declared here, and json_ is built on this buffer's text,
  // so buffer_ must stay ahead of it.
  StreamBuffer buffer_;
  const CountReport& r_;
  // The official count's tables, which the names and the review's cleaned
  // count both read.
  const RankTables tables_;
  JsonWriter json_;
  SjisToUtf8Cache utf8_;
  SjisToUtf8 converter_;
  // Shared by SjisOnce and Groups; its content is good only until the next conversion.
  std::string scratch_;
};

}  // namespace

bool WriteResultJson(std::FILE* out, const CountReport& report) {
  ResultJsonWriter writer(out, report);
  // Write hands the text to the C stream, fflush pushes out what the stream still holds, and
  // ferror catches an error recorded earlier. After a failed step the later ones are skipped.
  return writer.Write() && std::fflush(out) == 0 && !std::ferror(out);
}
