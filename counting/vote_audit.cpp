/*
 * Resets a VoteAudit for a new count and turns the enums of verdicts and near misses into fixed
 * words. ThreadCache::Tally calls Start before it counts a post, then Thread with the status it
 * decided for each thread in the counting order; Record and RecordNames append to the vectors that
 * Start emptied. The remaining functions need no audit: they map an enum value to its text or
 * search the name groups of the options.
 */
#include "counting/vote_audit.h"

#include "platform/text_catalogue.h"

// Replaces all that the last count left, so one audit can serve several counts. Each index in
// order must be below cache.threads.size(), because it is used unchecked.
void VoteAudit::Start(const ThreadCache& cache, const std::vector<uint32_t>& order) {
  threads_.assign(cache.threads.size(), ThreadVerdict{});
  // Tally calls Thread only for threads that have posts, so an unloaded thread without posts gets
  // its status here.
  for (size_t i = 0; i < cache.threads.size(); ++i) {
    if (!cache.threads[i].loaded) threads_[i].status = ThreadStatus::kNotLoaded;
  }
  order_ = order;
  // Threads skipped later take a position too: with order {2, 1, 0}, thread 0 gets countOrder 2
  // even when it is the only one counted.
  for (size_t position = 0; position < order.size(); ++position) {
    threads_[order[position]].countOrder = static_cast<int32_t>(position);
  }
  // An upper bound, as it includes the posts of threads that are skipped later; with it, Record
  // never has to grow posts_ during the count.
  size_t posts = 0;
  for (const uint32_t thread : order) posts += cache.threads[thread].posts.size();
  posts_.clear();
  posts_.reserve(posts);
  validNames_.clear();
  validNameStart_.clear();
  // One more than the posts, because RecordNames puts a 0 into the empty vector before it adds one
  // end per valid vote.
  validNameStart_.reserve(posts + 1);
}

void VoteAudit::Thread(uint32_t thread, ThreadStatus status) {
  threads_[thread].status = status;
}

// Without a default label, a compiler that checks enum switches can report a verdict that has no
// case; the last return serves values outside the enum.
std::string_view VerdictName(VoteVerdict verdict) {
  switch (verdict) {
    case VoteVerdict::kValid:
      return "valid";
    case VoteVerdict::kRepeatedCode:
      return "repeated-code";
    case VoteVerdict::kInvalidTime:
      return "invalid-time";
    case VoteVerdict::kTooManyNames:
      return "too-many-names";
    case VoteVerdict::kThreadSkipped:
      return "thread-skipped";
  }
  return "";
}

std::string_view TimeFaultName(TimeFault fault) {
  switch (fault) {
    case TimeFault::kNone:
      return "";
    case TimeFault::kBeforeWindow:
      return "before-window";
    case TimeFault::kAfterWindow:
      return "after-window";
    case TimeFault::kOtherDay:
      return "other-day";
    case TimeFault::kUnconvertible:
      return "unconvertible-stamp";
  }
  return "";
}

std::string_view ThreadStatusName(ThreadStatus status) {
  switch (status) {
    case ThreadStatus::kCounted:
      return "counted";
    case ThreadStatus::kNotLoaded:
      return "not-loaded";
    case ThreadStatus::kNoPosts:
      return "no-posts";
    case ThreadStatus::kBeforeWindow:
      return "before-window";
  }
  return "";
}

namespace {

struct KindText {
  NearMissKind kind;
  std::string_view name;
  std::string_view explanation;
};

// The explanations are UTF-8 texts of the pages, written as they show (the
// catalogue finds them by their bytes).
constexpr KindText kKindTexts[] = {
    {NearMissKind::kBracketsWithoutCode, "brackets-without-code",
     TrLater("\"[[\" without a \"-\" before its \"]]\": no code, so no vote")},
    {NearMissKind::kNameWithoutAtSign, "name-without-at-sign",
     TrLater("a name without \"＠\": not read as a name")},
    {NearMissKind::kNameBrokenByBreak, "name-broken-by-break",
     TrLater("a line break inside a name: not read as a name")},
    {NearMissKind::kNameUnclosed, "name-unclosed",
     TrLater("\"<<\" with no \">>\" after it: not read as a name")},
    {NearMissKind::kNameFullWidthBrackets, "name-full-width-brackets",
     TrLater("a name in full-width brackets: not read as a name")},
    {NearMissKind::kNameUnescapedBrackets, "name-unescaped-brackets",
     TrLater("a name in plain angle brackets (markup, not text): not read as a name")},
    {NearMissKind::kPostTimeUnread, "post-time-unread",
     TrLater("the date or time of the post could not be read in full")},
    {NearMissKind::kShortCode, "short-code",
     TrLater(
         "fewer than 16 characters in the code's brackets: the code takes the bytes after \"]]\"")},
    {NearMissKind::kLongCode, "long-code",
     TrLater("more than 16 characters in the code's brackets: the code is cut")},
    {NearMissKind::kUnmatchableListName, "unmatchable-list-name",
     TrLater("a name of the day's list holding \"&nbsp;\": no vote can match it")},
};

// Falls back to the first row so that the reference is valid for any value; a kind left out of the
// table would therefore show the texts of kBracketsWithoutCode.
const KindText& TextOf(NearMissKind kind) {
  for (const KindText& text : kKindTexts) {
    if (text.kind == kind) return text;
  }
  return kKindTexts[0];
}

}  // namespace

std::string_view NearMissKindName(NearMissKind kind) {
  return TextOf(kind).name;
}

std::string_view NearMissExplanation(NearMissKind kind) {
  return TextOf(kind).explanation;
}

// Searches the groups whenever a list is loaded, even if useNameList is off or the list is for
// another day. A name that stands in two groups is reported twice.
std::vector<NearMiss> UnmatchableListNames(const CounterOptions& options) {
  std::vector<NearMiss> found;
  if (!options.nameListLoaded) return found;
  for (const NameGroup& group : options.groups) {
    for (const std::string& name : group.names) {
      if (name.find("&nbsp;") == std::string::npos) continue;
      found.push_back(
          {NearMissKind::kUnmatchableListName, 0, name.substr(0, kNearMissExcerptBytes)});
    }
  }
  return found;
}
