// Vote-thread pages: one post a line, parsed byte-wise on Shift_JIS text.

#include <cstdio>
#include <string>

#include "board/page_fetcher.h"
#include "board/sjis_marks.h"
#include "counting/records.h"

namespace {

constexpr std::string_view kPostMark = "<dt>";
constexpr std::string_view kCodeOpen = "[[";
constexpr std::string_view kCodeClose = "]]";
constexpr std::string_view kNameOpen = "&lt;&lt;";
constexpr std::string_view kNameClose = "&gt;&gt;";
constexpr std::string_view kLineBreak = "<br>";
constexpr std::string_view kNbsp = "&nbsp;";
constexpr size_t kCodeLength = 20;
// Longer names are cut to this many bytes: no real entrant's name comes close,
// and a cut name still counts towards the vote's number of names.
constexpr size_t kMaxNameBytes = 203;
// The hour starts this many bytes after the date: "2006/07/01(X) " in the layout.
constexpr size_t kTimeOffset = 15;

// A line is text up to its first zero byte.
std::string_view UpToFirstZero(std::string_view line) {
  const size_t zero = line.find('\0');
  return zero == std::string_view::npos ? line : line.substr(0, zero);
}

std::string ReplaceNbsp(std::string text) {
  size_t at = 0;
  while ((at = text.find(kNbsp, at)) != std::string::npos) {
    text.replace(at, kNbsp.size(), 1, ' ');
    ++at;
  }
  return text;
}

}  // namespace

bool ThreadRecord::Load(const char* pageUrl, const char* proxy) {
  std::vector<std::string> lines;
  if (!FetchPageLines(pageUrl, lines, proxy)) return false;
  ParsePosts(lines);
  loaded = true;
  url = pageUrl;
  GetLocalTime(&loadTime);
  return true;
}

void ThreadRecord::ParsePosts(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::string_view text = UpToFirstZero(line);
    if (text.find(kPostMark) == std::string_view::npos) continue;
    std::string code = ExtractCode(text);
    if (code.empty()) continue;
    PostRecord post;
    post.code = std::move(code);
    post.names = ExtractNames(text);
    ExtractPostTime(text, post.postTime);
    posts.push_back(std::move(post));
  }
}

std::string ThreadRecord::ExtractCode(std::string_view line) {
  line = UpToFirstZero(line);
  size_t open = line.find(kCodeOpen);
  while (open != std::string_view::npos) {
    const size_t close = line.find(kCodeClose, open);
    if (close == std::string_view::npos) return {};
    const size_t dash = line.find('-', open);
    if (dash != std::string_view::npos && dash < close) {
      return std::string(line.substr(open, kCodeLength));
    }
    open = line.find(kCodeOpen, open + kCodeOpen.size());
  }
  return {};
}

std::vector<std::string> ThreadRecord::ExtractNames(std::string_view line) {
  line = UpToFirstZero(line);
  std::vector<std::string> found;
  size_t open = line.find(kNameOpen);
  while (open != std::string_view::npos) {
    const size_t close = line.find(kNameClose, open);
    if (close == std::string_view::npos) break;
    const size_t lineBreak = line.find(kLineBreak, open);
    if (lineBreak != std::string_view::npos && lineBreak < close) {
      open = line.find(kNameOpen, lineBreak);
      continue;
    }
    const size_t at = line.find(sjis::kFullWidthAt, open);
    if (at != std::string_view::npos && at + sjis::kFullWidthAt.size() <= close) {
      const size_t textStart = open + kNameOpen.size();
      const std::string_view text = line.substr(textStart, close - textStart);
      found.push_back("<<" + ReplaceNbsp(std::string(text.substr(0, kMaxNameBytes))) + ">>");
    }
    open = line.find(kNameOpen, close);
  }
  // A post names only a handful of characters: a linear scan beats a set here.
  std::vector<std::string> distinct;
  for (std::string& name : found) {
    bool seen = false;
    for (const std::string& kept : distinct) seen = seen || kept == name;
    if (!seen) distinct.push_back(std::move(name));
  }
  return distinct;
}

void ThreadRecord::ExtractPostTime(std::string_view line, SYSTEMTIME& postTime) {
  postTime.wDayOfWeek = 0;
  postTime.wMilliseconds = 0;
  line = UpToFirstZero(line);
  const size_t first = line.find(sjis::kFullWidthColon);
  if (first == std::string_view::npos) return;
  const size_t second = line.find(sjis::kFullWidthColon, first + 1);
  if (second == std::string_view::npos) return;
  const size_t dateStart = second + sjis::kFullWidthColon.size();
  if (dateStart > line.size()) return;

  // sscanf needs terminated text; copy no more than the two fields can use.
  const std::string dateText(line.substr(dateStart, 64));
  int year = 0, month = 0, day = 0;
  const int dateFields = std::sscanf(dateText.c_str(), "%d/%d/%d", &year, &month, &day);
  if (dateFields >= 1) postTime.wYear = static_cast<uint16_t>(year);
  if (dateFields >= 2) postTime.wMonth = static_cast<uint16_t>(month);
  if (dateFields >= 3) postTime.wDay = static_cast<uint16_t>(day);

  const size_t timeStart = dateStart + kTimeOffset;
  if (timeStart >= line.size()) return;
  const std::string timeText(line.substr(timeStart, 64));
  int hour = 0, minute = 0, second_ = 0;
  const int timeFields = std::sscanf(timeText.c_str(), "%d:%d:%d", &hour, &minute, &second_);
  if (timeFields >= 1) postTime.wHour = static_cast<uint16_t>(hour);
  if (timeFields >= 2) postTime.wMinute = static_cast<uint16_t>(minute);
  if (timeFields >= 3) postTime.wSecond = static_cast<uint16_t>(second_);
}
