// The records that cross subsystems: settings and name-list state, one name
// group, one post, one vote thread, the thread cache and the outcome of a count.
//
// Every record is a value: it owns all it holds, and copies are deep. Text is
// Shift_JIS bytes held in std::string and compared byte for byte. A character
// name, wherever stored, keeps its "<<" and ">>" markers.
//
// Several member operations are defined next to the code that fills the record:
//   ThreadRecord::Load and the Extract* parsers    board/thread_page_parser.cpp
//   ThreadCache::Load, CounterOptions::NeedsReload board/thread_cache_loading.cpp
//   ThreadCache::Tally and the counting rules      counting/vote_tally.cpp
//   TallyResult::WriteHtml and the group lookups   report/ranklist_writer.cpp
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "counting/post_text.h"
#include "counting/post_verdict.h"
#include "platform/system_time.h"

// Local time stamp to seconds since the epoch, read as local time with
// daylight-saving time not in effect (mktime with tm_isdst 0); out-of-range
// fields are normalised. A year below 1900 gives 0. Throws
// std::invalid_argument when mktime fails.
int64_t SystemTimeToSeconds(const SYSTEMTIME& time);

// One group of the day's name list.
struct NameGroup {
  std::vector<std::string> names;  // in page order, with markers; repeats kept
  std::string title;               // as the page gives it; empty before the first title
};

// One vote post of a thread. Its texts are held in the record
// (counting/post_text.h), so that a page's thousand posts cost no allocation
// each.
struct PostRecord {
  CodeText code;          // the code text, starting with "[["
  NameList names;         // distinct, in order of first appearance
  SYSTEMTIME postTime{};  // as written on the page; fields not written are 0
  int32_t number = 0;     // the post number the page writes after "<dt>"; 0 when none
};

// Why a post line that looks like a vote was not read as the vote it seems.
enum class NearMissKind : uint8_t {
  kBracketsWithoutCode,    // "[[" on a post line, but no "-" before any "]]"
  kNameWithoutAtSign,      // a code and no name; "&lt;&lt;...&gt;&gt;" without "＠"
  kNameBrokenByBreak,      // a code and no name; a "<br>" inside "&lt;&lt;...&gt;&gt;"
  kNameUnclosed,           // a code and no name; "&lt;&lt;" with no "&gt;&gt;" after it
  kNameFullWidthBrackets,  // a code and no name; a name written in full-width brackets
  kNameUnescapedBrackets,  // a code and no name; a name written with plain "<<" ">>"
  kPostTimeUnread,         // a code, but the date or time did not read in full
  kShortCode,              // fewer than 16 bytes in the brackets: the code takes bytes after "]]"
  kLongCode,               // more than 16 bytes in the brackets: the code is cut
  kUnmatchableListName,    // a listed name holding "&nbsp;", which no vote can spell
};

// One near miss of a thread page, with the start of its line for people to see.
struct NearMiss {
  NearMissKind kind = NearMissKind::kBracketsWithoutCode;
  int32_t postNumber = 0;  // 0 when the line gives none
  std::string excerpt;     // at most kNearMissExcerptBytes of the line, as Shift_JIS bytes
};
inline constexpr size_t kNearMissExcerptBytes = 160;
// A thread keeps its first near misses of each kind only, so that a page full
// of chatter costs bounded memory; the rest are counted.
inline constexpr size_t kMaxNearMissesPerKind = 64;

// What a post line shows of its poster, found while the line is parsed
// (board/poster_features.h says how each field is read). Fixed-size fields
// and hashes only, so that a post costs the same few bytes whatever it holds;
// texts longer than their field are cut. The hashes are the same in every
// run, so that what is named after them keeps its name.
struct PosterFeatures {
  uint64_t wordsHash = 0;      // the poster's own words: the body without codes and names
  uint32_t nameFieldHash = 0;  // the name field without tags and trip
  int32_t secondOfDay = -1;    // of the post's stamp; -1 when it names no time of day
  char boardId[12] = {};       // the header's "ID:" after the stamp; cut to 12
  uint8_t boardIdLength = 0;   // 0: none
  char trip[12] = {};          // the name field's trip, after its "◆"
  uint8_t tripLength = 0;      // 0: none
  char mail[10] = {};          // the name field's mail address; cut to 10
  uint8_t mailLength = 0;      // 0: none, or an empty one

  std::string_view BoardId() const { return {boardId, boardIdLength}; }
  std::string_view Trip() const { return {trip, tripLength}; }
  std::string_view Mail() const { return {mail, mailLength}; }
};
static_assert(sizeof(PosterFeatures) <= 64, "a post's poster features fill one cache line");

// How the board named one version of a page: its ETag and Last-Modified
// header values as sent, each empty when the board sent none. A reload of a
// page held with validators asks for it only if it has changed since.
struct PageValidators {
  std::string etag;
  std::string lastModified;

  bool empty() const { return etag.empty() && lastModified.empty(); }
};

// Bounds on what one page's parse may store, for a page from a board that may
// be hostile (board/record_budget.h holds the reload's own).
struct PageBounds {
  size_t maxNamesPerPost = 0;  // name texts on one post line, repeats counted
  size_t maxRecordBytes = 0;   // all the record may hold (board/record_budget.h's RecordBytes)
};
enum class PageFit : uint8_t { kWithin, kTooManyNames, kTooManyBytes };

struct Env;  // board/env.h

// One vote thread.
struct ThreadRecord {
  std::string url;
  std::string title;  // Shift_JIS, as the board's index lists it; empty when not known
  bool loaded = false;
  std::vector<PostRecord> posts;     // page order; the last one is the latest post
  SYSTEMTIME loadTime{};             // local time of the last successful load; zero before
  std::vector<NearMiss> nearMisses;  // page order, at most kMaxNearMissesPerKind of a kind
  int32_t nearMissesOmitted = 0;     // found beyond that bound
  // Of the page that posts and nearMisses were read from; they go together.
  PageValidators validators;
  // One per post, in the order of posts, for the posts the parser made;
  // records made otherwise may hold fewer (see PosterOf).
  std::vector<PosterFeatures> posters;
  // The second of the day of each post line that carries no code (chatter),
  // in page order, for the parser's lines whose stamp named a time of day:
  // the board's traffic apart from its votes.
  std::vector<int32_t> chatterSeconds;

  // The features of post i; nullptr when the record holds none for it.
  const PosterFeatures* PosterOf(size_t i) const {
    return i < posters.size() && posters.size() == posts.size() ? &posters[i] : nullptr;
  }

  // Fetches the page at url (through proxy; nullptr means no proxy; with env's
  // limits and stop request, as every fetch) and appends its vote posts. On
  // success sets url, loaded and loadTime (read from env's clock after
  // parsing) and returns true. On failure returns false and changes nothing.
  bool Load(const Env& env, const char* url, const char* proxy);
  // What Load does with a page once it is fetched: appends body's posts as
  // ParsePage does, then sets url, loaded and loadTime (read from clock after
  // parsing).
  void LoadFromBody(const char* url, std::string_view body, const LocalClock& clock);
  // The same within bounds (ParsePageWithin): on kWithin the record is loaded as
  // above; otherwise url, loaded and loadTime stay, and the posts and near
  // misses are left part-way, for the caller to drop.
  PageFit LoadFromBody(const char* url, std::string_view body, const PageBounds& bounds,
                       const LocalClock& clock);

  // Appends one PostRecord for every line that holds "<dt>" and a code.
  void ParsePosts(const std::vector<std::string>& lines);
  // The same for a whole page body, cut into lines as FetchPageLines cuts it
  // (at every line feed, no empty last line after a final one), without making
  // the lines: the posts and near misses equal those of ParsePosts of the cut
  // lines. Keeps no view of body.
  void ParsePage(std::string_view body);
  // ParsePage within bounds: appends the same posts and near misses while no
  // post line holds more than maxNamesPerPost name texts and the record stays
  // within maxRecordBytes; stops at the first line that passes one and says
  // which. The names of a line are counted before any is stored, so a parse
  // never holds much more than the bounds allow.
  PageFit ParsePageWithin(std::string_view body, const PageBounds& bounds);
  // The post that ParsePage(body) would append last, read from the end of the
  // page without parsing the lines before it; false, last unchanged, when the
  // page holds no vote post.
  static bool FindLastPost(std::string_view body, PostRecord& last);

  // Each parser reads the line up to its first zero byte.
  // The code text (at most 20 bytes from its "[["), or empty when none.
  static std::string ExtractCode(std::string_view line);
  // The distinct names of the line, as "<<...>>", in order of first appearance.
  static std::vector<std::string> ExtractNames(std::string_view line);
  // Sets the date and time fields that the line spells out after the last
  // full-width colon before "<dd>" (after the second one on a line without
  // "<dd>"); day of week and milliseconds become 0, other fields that the text
  // does not give are left as they are.
  static void ExtractPostTime(std::string_view line, SYSTEMTIME& postTime);
};

struct CounterOptions;
class VoteAudit;
namespace tally {
class NameTable;
}
struct KeptThreadIndex;

// The outcome of one count.
struct TallyResult {
  int32_t totalVotes = 0;
  int32_t invalidTimeVotes = 0;
  int32_t tooManyNamesVotes = 0;
  int32_t repeatedCodeVotes = 0;
  int32_t validVotes = 0;
  SYSTEMTIME tallyTime{};                      // local time at the end of the count (its clock's)
  std::map<std::string, int32_t> votesByName;  // ordered by unsigned bytes

  // Sets the five counters to 0 and empties votesByName; tallyTime stays.
  void Reset();

  // Writes the HTML ranklist to path (created or truncated, plain line feeds).
  // Returns false when the file cannot be opened, or when a write or the close
  // fails (the file may then be incomplete). Reads options' name-list state
  // and groups.
  bool WriteHtml(const std::string& path, const CounterOptions& options) const;
  // The same page written to an open stream, which stays open; false when a
  // write or the flush fails.
  bool WriteHtml(std::FILE* out, const CounterOptions& options) const;
};

// All vote threads known so far.
struct ThreadCache {
  std::vector<ThreadRecord> threads;
  // Local time of the last successful reload; zero until the owner stamps it
  // (a session stamps its new cache with the time it starts from).
  SYSTEMTIME loadTime{};

  // Brings the cache up to date from the index of env's board (its time
  // stamps read from env's clock), logging every step on stdout. Cached
  // threads keep their positions; new ones are appended; none is removed, and
  // a reload that finds no vote post keeps the cached ones. True when the walk
  // ended normally or at a too-old thread; false when the index or a new
  // thread could not be loaded (loadTime then stays). The pages are fetched
  // one at a time on the calling thread; each is parsed on the load's one
  // parse worker while the next one is fetched, and the worker has ended when
  // Load returns or throws.
  //
  // A cached thread held with validators is asked for only if its page has
  // changed; one the board answers "not modified" keeps its posts and counts
  // as loaded now, with the log of a full fetch. When lastIndex is given it
  // holds the last index read (the session keeps it between loads): the index
  // is asked for the same way, an unchanged one is read from there, and a
  // changed one replaces it.
  bool Load(const Env& env, CounterOptions options, bool forceReload,
            KeptThreadIndex* lastIndex = nullptr);

  // Counts the cached votes into result (reset first), its tallyTime read
  // from clock at the end of the count. Reads the cache and options only;
  // options must not change during the call (a copy would cost a whole name
  // list more memory, for nothing the count needs). A thread whose last
  // post's stamp cannot be converted to seconds sorts first and that post
  // counts as outside the voting window. When audit is given it is started
  // afresh and receives the verdict of every post (counting/vote_audit.h);
  // the count is the same.
  void Tally(TallyResult& result, const CounterOptions& options, const LocalClock& clock,
             VoteAudit* audit = nullptr) const;
};

// Settings of the counter and the state of the day's name list.
struct CounterOptions {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t maxNamesPerVote = 0;
  bool autoReloadNew = false;
  bool autoReloadOld = false;
  int32_t newThreadInterval = 0;  // minutes
  int32_t oldThreadInterval = 0;  // minutes
  bool useNameList = true;
  bool nameListLoaded = false;
  int32_t nameListMonth = 0;
  int32_t nameListDay = 0;
  std::vector<NameGroup> groups;
  std::string proxy;
  bool useProxy = false;

  // True when t lies before 01:00:00 of the contest date (minutes and seconds
  // are never consulted).
  bool IsBeforeVotingWindow(const SYSTEMTIME& t) const;

  // The proxy text when useProxy is set (an empty text included), else none.
  std::optional<std::string> GetProxy() const;
  // Replaces the proxy text; always true.
  bool SetProxy(const char* text);

  // True when t lies in 01:00:00..23:00:59 of the contest date.
  bool IsInVotingWindow(const SYSTEMTIME& t) const;
  // Why t lies outside that window; TimeFault::kNone when it lies inside.
  TimeFault VotingWindowFault(const SYSTEMTIME& t) const;
  // True when the vote's names keep within maxNamesPerVote: per group when the
  // day's list applies, in all otherwise.
  bool CheckNameCount(const NameList& names) const;
  // The same rule as the count applies it, vote after vote: names are looked
  // up in table, which holds the groups of the day's list when that list
  // applies (none otherwise) and afterwards holds the vote's looked-up names
  // for the caller to count. When false, *overGroup becomes the first group
  // that holds more than the limit, or kOverTotal when the limit applies to
  // all names.
  bool CheckNameCount(const NameList& names, tally::NameTable& table, int32_t* overGroup) const;

  // Whether a cached thread loaded at loadTime, at the given cached position,
  // is due for another load at time now (positions 0 and 1 follow the new-thread
  // settings, 2 and above the old-thread ones).
  bool NeedsReload(const SYSTEMTIME& loadTime, int32_t cachedPosition, const SYSTEMTIME& now) const;

  // Group lookups of the ranklist. While the name list is not in use
  // (nameListLoaded and useNameList not both set) every name is in every group.
  bool IsInAnyGroup(const std::string& name) const;
  bool IsInGroup(const std::string& name, int32_t groupIndex) const;
};

// Whether the day's list takes part in the names rule: loaded for the
// contest's month and day, and switched on.
bool DayListApplies(const CounterOptions& options);

// Hands the optional proxy to the C-string interfaces of the fetcher.
inline const char* ProxyArgument(const std::optional<std::string>& proxy) {
  return proxy ? proxy->c_str() : nullptr;
}
