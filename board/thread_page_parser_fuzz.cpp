// Fuzzes the thread page parser: the input is a page body, cut into lines as a
// fetch cuts it. ParsePosts must give, line for line, what the Extract*
// operations give, ParsePage of the body must give what ParsePosts gives,
// and on every line of moderate length ExtractCode and
// ExtractNames must equal a plain reading of the rules below (searches from
// each mark, as written, in quadratic time).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/line_text.h"
#include "board/record_budget.h"
#include "board/sjis_marks.h"
#include "counting/records.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr size_t npos = std::string_view::npos;
// The plain readings are quadratic; longer lines are left to the other checks.
constexpr size_t kPlainLineLimit = 4096;

// The code: from the first "[[", the first whose own "]]" (the first one after
// it) has a "-" before it; 20 bytes from its "[[". None when a "[[" has no "]]".
std::string PlainCode(std::string_view line) {
  size_t open = line.find("[[");
  while (open != npos) {
    const size_t close = line.find("]]", open);
    if (close == npos) return {};
    const size_t dash = line.find('-', open);
    if (dash != npos && dash < close) return std::string(line.substr(open, 20));
    open = line.find("[[", open + 2);
  }
  return {};
}

// The names: each "&lt;&lt;" with a "&gt;&gt;" after it and no "<br>" before
// that; taken when a full-width at sign lies wholly before the closing; the
// text cut to 203 bytes, each "&nbsp;" a blank; repeats dropped.
std::vector<std::string> PlainNames(std::string_view line) {
  std::vector<std::string> found;
  size_t open = line.find("&lt;&lt;");
  while (open != npos) {
    const size_t close = line.find("&gt;&gt;", open);
    if (close == npos) break;
    const size_t lineBreak = line.find("<br>", open);
    if (lineBreak != npos && lineBreak < close) {
      open = line.find("&lt;&lt;", lineBreak);
      continue;
    }
    const size_t at = line.find(sjis::kFullWidthAt, open);
    if (at != npos && at + sjis::kFullWidthAt.size() <= close) {
      const std::string_view raw = line.substr(open + 8, close - open - 8).substr(0, 203);
      std::string text;
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw.compare(i, 6, "&nbsp;") == 0) {
          text += ' ';
          i += 5;
        } else {
          text += raw[i];
        }
      }
      found.push_back("<<" + text + ">>");
    }
    open = line.find("&lt;&lt;", close);
  }
  std::vector<std::string> kept;
  for (const std::string& name : found) {
    bool repeated = false;
    for (const std::string& earlier : kept) repeated = repeated || earlier == name;
    if (!repeated) kept.push_back(name);
  }
  return kept;
}

bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
         a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
         a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines =
      fuzz::CutIntoLines({reinterpret_cast<const char*>(data), size});

  ThreadRecord record;
  PostRecord earlier;
  earlier.code = "[[kept-before]]";
  record.posts.push_back(earlier);
  record.ParsePosts(lines);
  FUZZ_CHECK(!record.posts.empty() && record.posts.front().code == earlier.code);

  size_t next = 1;  // the next post of record.posts that a line must account for
  for (const std::string& line : lines) {
    const std::string code = ThreadRecord::ExtractCode(line);
    const std::vector<std::string> names = ThreadRecord::ExtractNames(line);
    SYSTEMTIME time{};
    ThreadRecord::ExtractPostTime(line, time);
    FUZZ_CHECK(time.wDayOfWeek == 0 && time.wMilliseconds == 0);

    const std::string_view text = UpToFirstZero(line);
    FUZZ_CHECK(code.empty() || (code.size() <= 20 && code.compare(0, 2, "[[") == 0));
    for (const std::string& name : names) {
      FUZZ_CHECK(name.size() >= 4 && name.size() <= 203 + 4);
      FUZZ_CHECK(name.compare(0, 2, "<<") == 0 && name.compare(name.size() - 2, 2, ">>") == 0);
    }
    if (text.size() <= kPlainLineLimit) {
      FUZZ_CHECK(code == PlainCode(text));
      FUZZ_CHECK(names == PlainNames(text));
    }

    if (text.find("<dt>") == npos || code.empty()) continue;
    FUZZ_CHECK(next < record.posts.size());
    const PostRecord& post = record.posts[next++];
    FUZZ_CHECK(post.code == code);
    FUZZ_CHECK(post.names == names);
    FUZZ_CHECK(SameTime(post.postTime, time));
  }
  FUZZ_CHECK(next == record.posts.size());

  ThreadRecord inPlace;
  inPlace.posts.push_back(earlier);
  inPlace.ParsePage({reinterpret_cast<const char*>(data), size});
  FUZZ_CHECK(inPlace.posts.size() == record.posts.size());
  for (size_t i = 0; i < record.posts.size(); ++i) {
    const PostRecord& a = inPlace.posts[i];
    const PostRecord& b = record.posts[i];
    FUZZ_CHECK(a.code == b.code && a.names == b.names && a.number == b.number);
    FUZZ_CHECK(SameTime(a.postTime, b.postTime));
  }
  FUZZ_CHECK(inPlace.nearMisses.size() == record.nearMisses.size());
  for (size_t i = 0; i < record.nearMisses.size(); ++i) {
    const NearMiss& a = inPlace.nearMisses[i];
    const NearMiss& b = record.nearMisses[i];
    FUZZ_CHECK(a.kind == b.kind && a.postNumber == b.postNumber && a.excerpt == b.excerpt);
  }
  FUZZ_CHECK(inPlace.nearMissesOmitted == record.nearMissesOmitted);
  // Chatter's seconds, the same from both parses, each a second of the day.
  FUZZ_CHECK(inPlace.chatterSeconds == record.chatterSeconds);
  for (const int32_t second : record.chatterSeconds) FUZZ_CHECK(second >= 0 && second < 86400);
  // One poster's features for each post parsed, the same from both parses.
  FUZZ_CHECK(record.posters.size() + 1 == record.posts.size());
  FUZZ_CHECK(inPlace.posters.size() == record.posters.size());
  for (size_t i = 0; i < record.posters.size(); ++i) {
    const PosterFeatures& a = inPlace.posters[i];
    const PosterFeatures& b = record.posters[i];
    FUZZ_CHECK(a.wordsHash == b.wordsHash && a.nameFieldHash == b.nameFieldHash &&
               a.secondOfDay == b.secondOfDay);
    FUZZ_CHECK(a.BoardId() == b.BoardId() && a.Trip() == b.Trip() && a.Mail() == b.Mail());
    FUZZ_CHECK(b.boardIdLength <= sizeof b.boardId && b.tripLength <= sizeof b.trip &&
               b.mailLength <= sizeof b.mail);
    FUZZ_CHECK(b.secondOfDay >= -1 && b.secondOfDay < 86400);
  }

  // Within bounds the page gives the same posts; a small byte bound stops the
  // parse with the record just past it.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  ThreadRecord bounded;
  FUZZ_CHECK(bounded.ParsePageWithin(body, {kMaxNamesPerPost, SIZE_MAX}) == PageFit::kWithin);
  FUZZ_CHECK(bounded.posts.size() + 1 == record.posts.size());
  ThreadRecord small;
  const size_t smallBound = 4096;
  if (small.ParsePageWithin(body, {2, smallBound}) == PageFit::kTooManyBytes) {
    FUZZ_CHECK(RecordBytes(small) > smallBound);
  } else {
    FUZZ_CHECK(RecordBytes(small) <= smallBound);
  }
  for (const PostRecord& post : small.posts) FUZZ_CHECK(post.names.size() <= 2);

  // Read from the end, the page gives the last post of the whole parse.
  PostRecord last;
  const bool found = ThreadRecord::FindLastPost({reinterpret_cast<const char*>(data), size}, last);
  FUZZ_CHECK(found == (record.posts.size() > 1));
  if (found) {
    const PostRecord& b = record.posts.back();
    FUZZ_CHECK(last.code == b.code && last.names == b.names && last.number == b.number);
    FUZZ_CHECK(SameTime(last.postTime, b.postTime));
  }
  return 0;
}
