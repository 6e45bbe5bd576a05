#include "counting/vote_audit.h"

#include <algorithm>

namespace {

uint64_t Pack(uint32_t thread, uint32_t post) {
  return (static_cast<uint64_t>(thread) << 32) | post;
}

}  // namespace

void VoteAudit::Start(const ThreadCache& cache, const std::vector<uint32_t>& order,
                      const CounterOptions& options) {
  threads_.assign(cache.threads.size(), ThreadVerdict{});
  for (size_t i = 0; i < cache.threads.size(); ++i) {
    if (!cache.threads[i].loaded) threads_[i].status = ThreadStatus::kNotLoaded;
  }
  order_ = order;
  for (size_t position = 0; position < order.size(); ++position) {
    threads_[order[position]].countOrder = static_cast<int32_t>(position);
  }
  size_t posts = 0;
  for (const uint32_t thread : order) posts += cache.threads[thread].posts.size();
  posts_.clear();
  posts_.reserve(posts);
  firstUses_.clear();
  firstUses_.reserve(posts);
  year_ = options.year;
  month_ = options.month;
  day_ = options.day;
  limit_ = options.maxNamesPerVote;
  listApplies_ = DayListApplies(options);
  groups_ = &options.groups;
}

void VoteAudit::Thread(uint32_t thread, ThreadStatus status) {
  threads_[thread].status = status;
}

void VoteAudit::Post(uint32_t thread, uint32_t post, const PostRecord& record, VoteVerdict verdict,
                     uint32_t seenAt) {
  PostVerdict entry;
  entry.thread = thread;
  entry.post = post;
  entry.verdict = verdict;
  if (verdict == VoteVerdict::kRepeatedCode) {
    if (seenAt < firstUses_.size()) {
      entry.firstThread = static_cast<uint32_t>(firstUses_[seenAt] >> 32);
      entry.firstPost = static_cast<uint32_t>(firstUses_[seenAt]);
    }
  } else {
    firstUses_.push_back(Pack(thread, post));
  }
  if (verdict == VoteVerdict::kInvalidTime) {
    entry.timeFault = TimeFaultOf(record.postTime);
    if (entry.timeFault == TimeFault::kNone) entry.timeFault = TimeFault::kUnconvertible;
  } else if (verdict == VoteVerdict::kTooManyNames) {
    entry.overGroup = GroupOver(record.names);
  }
  posts_.push_back(entry);
}

TimeFault VoteAudit::TimeFaultOf(const SYSTEMTIME& t) const {
  if (t.wYear != year_ || t.wMonth != month_ || t.wDay != day_) return TimeFault::kOtherDay;
  if (t.wHour == 0) return TimeFault::kBeforeWindow;
  if (t.wHour == 23 && t.wMinute != 0) return TimeFault::kAfterWindow;
  return TimeFault::kNone;
}

// The first group whose counter goes over the limit, as the names rule counts
// it; kOverTotal when the plain limit applies.
int32_t VoteAudit::GroupOver(const NameList& names) const {
  if (!listApplies_) return kOverTotal;
  const std::vector<NameGroup>& groups = *groups_;
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::vector<std::string>& listed = groups[g].names;
    int32_t counter = 0;
    for (const std::string_view name : names) {
      if (std::find(listed.begin(), listed.end(), name) != listed.end()) ++counter;
    }
    if (counter > limit_) return static_cast<int32_t>(g);
  }
  return kOverTotal;
}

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

constexpr KindText kKindTexts[] = {
    {NearMissKind::kBracketsWithoutCode, "brackets-without-code",
     "\"[[\" without a \"-\" before its \"]]\": no code, so no vote"},
    {NearMissKind::kNameWithoutAtSign, "name-without-at-sign",
     "a name without \"\xEF\xBC\xA0\": not read as a name"},
    {NearMissKind::kNameBrokenByBreak, "name-broken-by-break",
     "a line break inside a name: not read as a name"},
    {NearMissKind::kNameUnclosed, "name-unclosed",
     "\"<<\" with no \">>\" after it: not read as a name"},
    {NearMissKind::kNameFullWidthBrackets, "name-full-width-brackets",
     "a name in full-width brackets: not read as a name"},
    {NearMissKind::kNameUnescapedBrackets, "name-unescaped-brackets",
     "a name in plain angle brackets (markup, not text): not read as a name"},
    {NearMissKind::kPostTimeUnread, "post-time-unread",
     "the date or time of the post could not be read in full"},
    {NearMissKind::kShortCode, "short-code",
     "fewer than 16 characters in the code's brackets: the code takes the bytes after \"]]\""},
    {NearMissKind::kLongCode, "long-code",
     "more than 16 characters in the code's brackets: the code is cut"},
    {NearMissKind::kUnmatchableListName, "unmatchable-list-name",
     "a name of the day's list holding \"&nbsp;\": no vote can match it"},
};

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
