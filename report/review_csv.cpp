/*
 * Writes the posts of a review's clusters as CSV, one row per cluster and vote, so a post in two
 * clusters appears twice. Each vote is an index into the audit's posts, which leads to the thread
 * and post in the cache. A short-lived RowWriter forms each row and ends it when destroyed.
 */
#include "report/review_csv.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "review/review_day.h"
#include "text/json_text.h"
#include "text/sjis_to_utf8.h"

namespace {

// The order must match the chain of fields in WriteReviewCsv; nothing checks that the two agree.
constexpr std::string_view kHeader[] = {"cluster", "level",  "dismissed", "kinds",
                                        "time",    "thread", "post",      "address",
                                        "code",    "names",  "boardId",   "trip"};

// Appends the fields as one row: commas between, CRLF after.
class RowWriter {
 public:
  explicit RowWriter(std::string& out) : out_(out) {}
  RowWriter& operator<<(std::string_view utf8) {
    // The count is still 0 at the first field, so only later fields get a comma before them.
    if (fields_++) out_ += ',';
    AppendCsvField(out_, utf8);
    return *this;
  }
  ~RowWriter() { out_ += "\r\n"; }

 private:
  std::string& out_;
  size_t fields_ = 0;
};

// The kinds of the cluster's signals, each once, in the order of its signals.
std::string KindsOf(const ReviewCluster& cluster) {
  std::vector<std::string_view> kinds;
  for (const ReviewSignal& signal : cluster.signals) {
    const std::string_view kind = SignalKindName(signal.kind);
    // The linear search keeps the order of first appearance: kinds A, B, A give "A B".
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  }
  std::string text;
  for (const std::string_view kind : kinds) {
    if (!text.empty()) text += ' ';
    text += kind;
  }
  return text;
}

}  // namespace

bool WriteReviewCsv(std::FILE* out, const CountReport& report) {
  SjisToUtf8 utf8;
  SjisToUtf8Cache namesUtf8;
  StreamBuffer buffer(out);
  std::string& o = buffer.text();
  {
    // The enclosing block destroys the writer, and so ends the header line, before any post row
    // begins.
    RowWriter header(o);
    for (const std::string_view field : kHeader) header << field;
  }
  if (report.review) {
    std::string clock, names;
    for (const ReviewCluster& cluster : report.review->clusters) {
      const std::string kinds = KindsOf(cluster);
      for (const uint32_t v : cluster.votes) {
        const PostVerdict& verdict = report.audit.Posts()[v];
        const ThreadRecord& thread = report.cache.threads[verdict.thread];
        const PostRecord& post = thread.posts[verdict.post];
        const PosterFeatures* poster = thread.PosterOf(verdict.post);
        clock.clear();
        AppendClock(clock, post.postTime);
        names.clear();
        for (const std::string_view name : post.names) {
          if (!names.empty()) names += ' ';
          names += namesUtf8.Of(name);
        }
        // The temporary lives until the end of this statement, so the line end is in the buffer
        // before Spill runs.
        RowWriter(o) << cluster.id << ReviewLevelName(cluster.level)
                     << (cluster.dismissed ? "1" : "0") << kinds << clock
                     << review::ThreadKeyOf(report.cache, verdict.thread)
                     << std::to_string(post.number)
                     << utf8.Convert(PostAddress(thread.url, post.number))
                     << utf8.Convert(post.code) << names
                     << (poster ? utf8.Convert(poster->BoardId()) : std::string())
                     << (poster ? utf8.Convert(poster->Trip()) : std::string());
        buffer.Spill();
      }
    }
  }
  return buffer.Flush() && std::fflush(out) == 0 && !std::ferror(out);
}
