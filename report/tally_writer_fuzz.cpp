// Fuzzes the count and the ranklist writer together. The input builds a cache
// of vote threads and the options of a count (a small pool of codes and names,
// so that repeats, group limits and shared ranks come up often; time stamps in
// and around the voting window, before 1900, and the one second that the local
// time conversion cannot tell from failure). The count must equal a plain
// count written below from the rules, its five counters must add up, and the
// ranklist written to memory must equal a plain writing of the same page. The
// count with verdicts must be the same count, its verdicts must add up to the
// counters, a repeated code's first use must hold that code, and the audit
// page, the JSON and the CSV must be written in full.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "report/audit_page.h"
#include "report/result_csv.h"
#include "report/result_json.h"
#include "review/vote_review.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fixed_clock.h"

namespace {

// The contest date that every reader and rule below is built around. ReadPostTime takes 30 June as
// the day before and kDay + 1 as the day after, so a new date must keep both of those real
// neighbours.
constexpr int32_t kYear = 2006, kMonth = 7, kDay = 1;

// CountPlainly compares codes byte for byte, so entries that differ only in case or in a trailing
// space count as different codes. ReadCache picks with Below(8), which has to follow the length of
// this pool.
const char* const kCodes[] = {"[[ab-cd]]", "[[ab-ce]]", "[[x-1]]", "[[x-1]] ",
                              "[[-]]",     "[[AB-CD]]", "[[q-q]]", "[[z-z-z]]"};
// Names as a post or a group stores them; some hold bytes the writer escapes.
const char* const kNames[] = {"<<Alice\x81\x97Works>>",
                              "<<Bob\x81\x97Works>>",
                              "<<A&B\x81\x97W>>",
                              "<<x<y>z\x81\x97W>>",
                              "<<Al>>",
                              "<<Alice\x81\x97Works>>>",
                              "<<\x83\x58\x81\x97\x83\x8C>>",
                              "<<\"q\"\x81\x97W>>"};
// ReadOptions picks with Below(4), so that bound has to follow the number of titles. Titles reach
// the page without escaping, which is why one of them carries markup.
const char* const kTitles[] = {"Group A", "", "<i>B&amp;C</i>", "\x93\x8A\x95\x5B"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

// Six of the ten kinds fall to the default and land on the contest day, so that most posts get
// past the date test and reach the rules behind it.
SYSTEMTIME ReadPostTime(fuzz::InputReader& in) {
  const uint8_t kind = in.Byte() % 10;
  const int hour = static_cast<int>(in.Below(24));
  // Minute 0 is favoured because 23:00:00 to 23:00:59 is the last stretch that InWindow accepts,
  // and a free choice of minute would seldom hit it.
  const int minute = in.Bit() ? 0 : static_cast<int>(in.Below(60));
  const int second = static_cast<int>(in.Below(60));
  switch (kind) {
    case 6:
      return At(kYear, kMonth, kDay + 1, hour, minute, second);
    case 7:
      return At(kYear, kMonth - 1, 30, hour, minute, second);
    case 8:
      return At(in.Bit() ? 1899 : 2005, kMonth, kDay, hour, minute, second);
    case 9:
      return At(1970, 1, 1, 8, 59, 59);  // mktime gives -1 for it in Tokyo
    default:
      return At(kYear, kMonth, kDay, hour, minute, second);
  }
}

// Each mask bit stands for one pool name, so a post never holds the same name twice, and a mask of
// 0 gives a post without names. The rotation changes only the order: mask 0x81 with rotate 7
// visits index 7 first and then 0. One byte covers eight names, so a longer pool needs a wider
// mask.
std::vector<std::string> ReadNames(fuzz::InputReader& in) {
  const uint8_t mask = in.Byte();
  const size_t rotate = in.Below(kNameCount);
  std::vector<std::string> names;
  for (size_t i = 0; i < kNameCount; ++i) {
    const size_t index = (i + rotate) % kNameCount;
    if (mask & (1u << index)) names.push_back(kNames[index]);
  }
  return names;
}

CounterOptions ReadOptions(fuzz::InputReader& in) {
  CounterOptions options;
  options.year = kYear;
  options.month = kMonth;
  options.day = kDay;
  // Gives limits from -1 to 4. At -1 even a post without names is over the limit, unless a name
  // list applies and has no groups.
  options.maxNamesPerVote = static_cast<int32_t>(in.Below(6)) - 1;
  const uint8_t flags = in.Byte();
  options.useNameList = flags & 1;
  options.nameListLoaded = flags & 2;
  options.nameListMonth = kMonth;
  // A list dated one day later no longer applies to the count, yet it still shapes the page,
  // because WritePlainly does not look at the list's date.
  options.nameListDay = (flags & 4) ? kDay + 1 : kDay;
  const size_t groupCount = in.Below(5);
  for (size_t g = 0; g < groupCount; ++g) {
    NameGroup group;
    group.title = kTitles[in.Below(4)];
    const size_t nameCount = in.Below(5);
    // Names are drawn independently, so one group can list a name twice and several groups can
    // share it.
    for (size_t n = 0; n < nameCount; ++n) group.names.push_back(kNames[in.Below(kNameCount)]);
    options.groups.push_back(std::move(group));
  }
  return options;
}

ThreadCache ReadCache(fuzz::InputReader& in) {
  ThreadCache cache;
  const size_t threadCount = in.Below(8);
  for (size_t t = 0; t < threadCount; ++t) {
    ThreadRecord thread;
    thread.url = "thread" + std::to_string(t);
    // About one thread in eight is marked as not loaded but keeps its posts, so the count has to
    // skip it by the flag and not by emptiness.
    thread.loaded = in.Byte() % 8 != 0;
    const size_t postCount = in.Below(14);
    for (size_t p = 0; p < postCount; ++p) {
      PostRecord post;
      post.code = kCodes[in.Below(8)];
      post.names = ReadNames(in);
      post.postTime = ReadPostTime(in);
      thread.posts.push_back(std::move(post));
    }
    cache.threads.push_back(std::move(thread));
  }
  return cache;
}

// ------------------------------------------------------------ plain count

bool Before(const SYSTEMTIME& t) {  // before 01:00:00 of the contest date
  // Compares the fields directly instead of converting to seconds, so it also answers for a time
  // that SystemTimeToSeconds rejects.
  if (t.wYear != kYear) return t.wYear < kYear;
  if (t.wMonth != kMonth) return t.wMonth < kMonth;
  if (t.wDay != kDay) return t.wDay < kDay;
  return t.wHour < 1;
}

// Accepts 01:00:00 through 23:00:59 on the contest day: hour 0 is out, and hour 23 counts only in
// its first minute.
bool InWindow(const SYSTEMTIME& t) {
  return t.wYear == kYear && t.wMonth == kMonth && t.wDay == kDay && t.wHour != 0 &&
         (t.wHour != 23 || t.wMinute == 0);
}

bool Holds(const NameGroup& group, const std::string& name) {
  for (const std::string& listed : group.names) {
    if (listed == name) return true;
  }
  return false;
}

// Without a list for the day, the limit covers all names of the post. With one, it covers each
// group separately and names outside every group are free. With a limit of 1, two names from two
// different groups pass under the list and fail without it.
bool NamesAllowed(const CounterOptions& o, const std::vector<std::string>& names) {
  const bool listApplies =
      o.nameListLoaded && o.nameListMonth == o.month && o.nameListDay == o.day && o.useNameList;
  // The cast keeps the comparison signed. Compared as size_t, a limit of -1 would become the
  // largest value and let every post through.
  if (!listApplies) return static_cast<int64_t>(names.size()) <= o.maxNamesPerVote;
  for (const NameGroup& group : o.groups) {
    int32_t counter = 0;
    for (const std::string& name : names) counter += Holds(group, name) ? 1 : 0;
    if (counter > o.maxNamesPerVote) return false;
  }
  return true;
}

// A set flag permits Tally to throw but does not demand it, so the result is worked out in either
// case.
struct PlainCount {
  TallyResult result;
  bool unconvertible = false;  // some thread's last post has no key
};

// A last post that cannot be converted sorts its thread first.
PlainCount CountPlainly(const ThreadCache& cache, const CounterOptions& o) {
  PlainCount plain;
  std::vector<std::pair<int64_t, const ThreadRecord*>> order;
  for (const ThreadRecord& thread : cache.threads) {
    // Must come before back(), which is undefined on an empty vector.
    if (thread.posts.empty()) continue;
    int64_t key = INT64_MIN;
    try {
      key = SystemTimeToSeconds(thread.posts.back().postTime);
    } catch (const std::invalid_argument&) {
      plain.unconvertible = true;
    }
    order.push_back({key, &thread});
  }
  // The order of threads with equal keys matters, because it decides which post uses a code first.
  // This exchange sort is not stable: keys 5a, 5b, 3 end as 3, 5b, 5a. A stable sort would leave
  // 5a ahead of 5b and could give other counters.
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = i + 1; j < order.size(); ++j) {
      if (order[j].first < order[i].first) std::swap(order[i], order[j]);
    }
  }
  TallyResult& r = plain.result;
  std::vector<std::string> seen;
  for (const auto& [key, thread] : order) {
    // A thread whose last post is before 01:00 is dropped whole: its posts do not enter totalVotes
    // and its codes are not marked as seen.
    if (!thread->loaded || Before(thread->posts.back().postTime)) continue;
    r.totalVotes += static_cast<int32_t>(thread->posts.size());
    for (const PostRecord& post : thread->posts) {
      bool repeated = false;
      for (const std::string& code : seen) repeated = repeated || code == post.code;
      if (repeated) {
        ++r.repeatedCodeVotes;
        continue;
      }
      // A code is used up by its first post, even if that post is then refused. With one code
      // posted at 00:30 and again at 10:00 in a counted thread, the first is an invalid time, the
      // second a repeat, and neither is valid.
      seen.emplace_back(post.code);
      // The time is tested before the names, so a post that fails both is counted once, as an
      // invalid time. Each post ends in exactly one branch, which is what makes the counters add
      // up to totalVotes.
      if (!InWindow(post.postTime)) {
        ++r.invalidTimeVotes;
      } else if (!NamesAllowed(o, post.names.Strings())) {
        ++r.tooManyNamesVotes;
      } else {
        // Every name gets a vote, but validVotes grows once per post, so the votes by name can sum
        // to more or, for posts without names, to less.
        for (const std::string_view name : post.names) ++r.votesByName[std::string(name)];
        ++r.validVotes;
      }
    }
  }
  return plain;
}

// ---------------------------------------------------------- plain writing

std::string Format(const char* format, auto... values) {
  // Anything past 511 characters would be cut, so only short lines may go through here.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

std::string Escaped(const std::string& name) {
  std::string out;
  // Only angle brackets are replaced. Ampersands and quotes pass through as they are, and the page
  // comparison depends on that.
  for (const char c : name) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

std::string WritePlainly(const TallyResult& r, const CounterOptions& o) {
  std::vector<std::pair<std::string, int32_t>> ranking(r.votesByName.begin(), r.votesByName.end());
  // Another exchange sort whose treatment of ties shows in the page. Starting from the order of
  // votesByName, A with 1 vote, B with 1 and C with 2 come out as C, B, A.
  for (size_t i = 0; i < ranking.size(); ++i) {
    for (size_t j = i + 1; j < ranking.size(); ++j) {
      if (ranking[i].second < ranking[j].second) std::swap(ranking[i], ranking[j]);
    }
  }
  // Unlike NamesAllowed, this ignores the list's date.
  const bool inUse = o.nameListLoaded && o.useNameList;
  const auto inGroup = [&](const std::string& name, size_t g) {
    // With no list in use, every name belongs to every group. Each group table then shows the full
    // ranking, and the last table is empty unless there are no groups at all.
    return !inUse || Holds(o.groups[g], name);
  };
  const auto inAnyGroup = [&](const std::string& name) {
    if (!inUse) return true;
    for (const NameGroup& group : o.groups) {
      if (Holds(group, name)) return true;
    }
    return false;
  };

  const SYSTEMTIME& t = r.tallyTime;
  std::string page = "<html>\n  <head>\n";
  page += Format("  <title>Velmora 2006 Ranklist %04d/%02d/%02d %02d:%02d:%02d</title>\n", t.wYear,
                 t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  page += "  <meta http-equiv=\"content-type\" content=\"text/html; charset=Shift_JIS\">\n";
  page += "  </head>\n<body>\n";
  page += Format(
      "  <div align=center><Font size=5>Velmora 2006 Ranklist %04d/%02d/%02d "
      "%02d:%02d:%02d</font></div>\n",
      t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  page +=
      "  <div><font color=ff0000>Warning: Keep in mind that the results here are not accurate as "
      "there's no knowledge whether an authentication code is valid. Just use this ranklist as a "
      "reference!</font></div><hr>\n";
  page += Format("<div>Total votes: %d<br>\n", r.totalVotes);
  page += Format("Votes with invalid time: %d<br>\n", r.invalidTimeVotes);
  page += Format("Votes with repeated code: %d<br>\n", r.repeatedCodeVotes);
  page += Format("Votes with too many names: %d<br>\n", r.tooManyNamesVotes);
  page += Format("Valid votes: %d</div>\n", r.validVotes);
  page += "<hr>\n";
  page +=
      "<div>Names not in today's list are shown with background in <font color=ff7777>light "
      "red</font>.</div>\n";
  // Runs one step past the last group; that extra pass writes the table of remaining names.
  // groups[s] does not exist then, so each use of it is guarded by rest.
  for (size_t s = 0; s <= o.groups.size(); ++s) {
    const bool rest = s == o.groups.size();
    page += "<hr>\n";
    page += rest ? std::string("<B>Names not in any of the above groups</B><br>\n")
                 : "<B>" + o.groups[s].title + "</B><br>\n";
    page += "<table border=1>\n  <tr><td>Rank</td><td>Name</td><td>Votes</td></tr>\n";
    std::vector<std::pair<std::string, int32_t>> rows;
    for (const auto& entry : ranking) {
      bool selected = !rest && inGroup(entry.first, s);
      if (rest) {
        selected = true;
        for (size_t g = 0; g < o.groups.size(); ++g)
          selected = selected && !inGroup(entry.first, g);
      }
      if (selected) rows.push_back(entry);
    }
    int rank = 1;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Equal votes share a rank and the next lower count takes its position in the table: 5, 5, 3
      // votes give ranks 1, 1, 3. Ranks start again at 1 in each table.
      if (i > 0 && rows[i].second < rows[i - 1].second) rank = static_cast<int>(i) + 1;
      page += "  <tr";
      // Can happen only in the last table and only with a list in use, since a row in a group's
      // table belongs to that group.
      if (!inAnyGroup(rows[i].first)) page += " bgcolor=ff7777";
      page += Format("><td>%d</td><td>%s</td><td>%d</td></tr>\n", rank,
                     Escaped(rows[i].first).c_str(), rows[i].second);
    }
    page += "</table>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

// Leaves out tallyTime, which CountPlainly does not set.
bool SameCount(const TallyResult& a, const TallyResult& b) {
  return a.totalVotes == b.totalVotes && a.invalidTimeVotes == b.invalidTimeVotes &&
         a.repeatedCodeVotes == b.repeatedCodeVotes && a.tooManyNamesVotes == b.tooManyNamesVotes &&
         a.validVotes == b.validVotes && a.votesByName == b.votesByName;
}

}  // namespace

// libFuzzer calls this once before the first input. In POSIX notation JST-9 means nine hours ahead
// of UTC, which puts 08:59:59 on 1 January 1970 at second -1, the case that ReadPostTime builds.
// Under another zone that time would be an ordinary one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "JST-9", 1);
  tzset();
  return 0;
}

namespace {

// Whether write writes some text in full; the text, UTF-8 for people's
// tools, must carry no control byte but tab, carriage return and line feed.
bool WritesInFull(const std::function<bool(std::FILE*)>& write) {
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  FUZZ_CHECK(out != nullptr);
  const bool written = write(out);
  // Closing the stream settles buffer and length, so neither may be read before this. The memory
  // then belongs to the caller and is freed below.
  std::fclose(out);
  for (size_t i = 0; i < length; ++i) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the control byte
    // test without this cast.
    const auto byte = static_cast<unsigned char>(buffer[i]);
    FUZZ_CHECK(byte >= 0x20 || byte == '\t' || byte == '\r' || byte == '\n');
    FUZZ_CHECK(byte != 0x7F);
  }
  std::free(buffer);
  return written && length > 0;
}

// Repeats the count with an audit attached, then passes that audit through the review and into the
// three writers. It expects counted to be the result of a plain Tally over the same cache and
// options.
void CheckExplained(const ThreadCache& cache, const CounterOptions& options,
                    const TallyResult& counted) {
  TallyResult result;
  VoteAudit audit;
  try {
    cache.Tally(result, options, LocalTimeNow, &audit);
  } catch (const std::invalid_argument&) {
    return;  // as the plain count above
  }
  FUZZ_CHECK(SameCount(result, counted));
  // Indexed by the verdict's number, so every verdict must stay below 5. Four of the slots have a
  // counter to be compared with.
  int32_t byVerdict[5] = {};
  for (const PostVerdict& v : audit.Posts()) {
    ++byVerdict[static_cast<int>(v.verdict)];
    if (v.verdict != VoteVerdict::kRepeatedCode) continue;
    FUZZ_CHECK(v.firstThread != kNoPost);
    // Thread and post numbers index the cache as it was given, not the order by time in which the
    // threads are counted.
    FUZZ_CHECK(cache.threads[v.firstThread].posts[v.firstPost].code ==
               cache.threads[v.thread].posts[v.post].code);
  }
  FUZZ_CHECK(byVerdict[static_cast<int>(VoteVerdict::kValid)] == result.validVotes);
  FUZZ_CHECK(byVerdict[static_cast<int>(VoteVerdict::kRepeatedCode)] == result.repeatedCodeVotes);
  FUZZ_CHECK(byVerdict[static_cast<int>(VoteVerdict::kInvalidTime)] == result.invalidTimeVotes);
  FUZZ_CHECK(byVerdict[static_cast<int>(VoteVerdict::kTooManyNames)] == result.tooManyNamesVotes);
  // The review: its clusters hold valid votes only, and its cleaned count is
  // the official one less the votes it takes out.
  ReviewSettings settings;
  // Derives the level from the result, so both levels get tried without reading more input and the
  // same input always takes the same path: 3 valid votes choose kSuspicious, 4 choose kHigh.
  settings.cleanLevel = result.validVotes % 2 ? ReviewLevel::kSuspicious : ReviewLevel::kHigh;
  const VoteReview review = ReviewVotes(cache, options, result, audit, settings);
  for (const ReviewCluster& cluster : review.clusters) {
    FUZZ_CHECK(!cluster.votes.empty() && !cluster.signals.empty() && !cluster.id.empty());
    FUZZ_CHECK(cluster.strength >= kWatchStrength && cluster.strength <= 1);
    for (const uint32_t v : cluster.votes) {
      // Cluster votes are indexes into audit.Posts(), so the bound is tested before the lookup.
      FUZZ_CHECK(v < audit.Posts().size() && audit.Posts()[v].verdict == VoteVerdict::kValid);
    }
  }
  const TallyResult& cleaned = review.cleaned.result;
  FUZZ_CHECK(review.cleaned.removedVotes >= 0 && review.cleaned.removedVotes <= result.validVotes);
  FUZZ_CHECK(cleaned.validVotes == result.validVotes - review.cleaned.removedVotes);
  FUZZ_CHECK(cleaned.totalVotes == result.totalVotes &&
             cleaned.repeatedCodeVotes == result.repeatedCodeVotes &&
             cleaned.invalidTimeVotes == result.invalidTimeVotes &&
             cleaned.tooManyNamesVotes == result.tooManyNamesVotes);
  for (const auto& [name, votes] : cleaned.votesByName) {
    const auto official = result.votesByName.find(name);
    // A name that loses all its votes must be gone from the cleaned map, not kept with 0.
    FUZZ_CHECK(official != result.votesByName.end() && votes > 0 && votes <= official->second);
  }
  const CountReport report{cache, options, result, audit, "http://board.test", &review};
  FUZZ_CHECK(WritesInFull([&](std::FILE* out) { return WriteAuditPage(out, report); }));
  FUZZ_CHECK(WritesInFull([&](std::FILE* out) { return WriteResultJson(out, report); }));
  FUZZ_CHECK(
      WritesInFull([&](std::FILE* out) { return WriteResultCsv(out, result, options, &review); }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  // Options are read before the cache. Swapping the two, or adding a read in between, changes what
  // every saved input means.
  const CounterOptions options = ReadOptions(in);
  const ThreadCache cache = ReadCache(in);
  const PlainCount plain = CountPlainly(cache, options);

  TallyResult result;
  // Tally must discard what the result held before. The stale name would show up in either
  // comparison below, after a normal count as well as after an exception.
  result.votesByName["<<left over>>"] = 1;
  try {
    cache.Tally(result, options, LocalTimeNow);
    FUZZ_CHECK(SameCount(result, plain.result));
  } catch (const std::invalid_argument&) {
    // Allowed only for a thread whose last post has no key, and only before
    // anything is counted.
    FUZZ_CHECK(plain.unconvertible);
    FUZZ_CHECK(SameCount(result, TallyResult()));
  }
  FUZZ_CHECK(result.totalVotes == result.invalidTimeVotes + result.repeatedCodeVotes +
                                      result.tooManyNamesVotes + result.validVotes);

  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  FUZZ_CHECK(out != nullptr);
  // Also runs after an exception, when the result is empty, so a page without any votes is
  // compared too.
  const bool written = result.WriteHtml(out, options);
  std::fclose(out);
  const std::string page(buffer, length);
  std::free(buffer);
  FUZZ_CHECK(written);
  // Uses result and not plain.result, because the page prints the tallyTime that only Tally has
  // filled in.
  FUZZ_CHECK(page == WritePlainly(result, options));
  CheckExplained(cache, options, result);
  return 0;
}
