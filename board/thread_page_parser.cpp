// Vote-thread pages: one post a line, parsed byte-wise on Shift_JIS text.
//
// Every search finds the first occurrence at or after a position. ParsePosts
// cuts a line at its first zero byte once and hands the cut text to the same
// readers that the public Extract* operations use.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "board/line_text.h"
#include "board/near_miss.h"
#include "board/page_fetcher.h"
#include "board/sjis_marks.h"
#include "counting/records.h"

namespace {

constexpr size_t kNone = std::string_view::npos;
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

bool Contains(std::string_view text, char c) {
  return std::memchr(text.data(), c, text.size()) != nullptr;
}

// ------------------------------------------------------------------- code

std::string CodeOf(std::string_view line) {
  size_t open = line.find(kCodeOpen);
  while (open != kNone) {
    const size_t close = line.find(kCodeClose, open);
    if (close == kNone) return {};
    if (Contains(line.substr(open, close - open), '-')) {
      return std::string(line.substr(open, kCodeLength));
    }
    open = line.find(kCodeOpen, open + kCodeOpen.size());
  }
  return {};
}

// ------------------------------------------------------------------ names

// "<<", text with every "&nbsp;" as one blank, ">>", built in one allocation.
std::string NameText(std::string_view text) {
  std::string name;
  name.reserve(text.size() + 4);
  name += "<<";
  size_t from = 0;
  for (size_t nbsp; (nbsp = text.find(kNbsp, from)) != kNone; from = nbsp + kNbsp.size()) {
    name.append(text.substr(from, nbsp - from));
    name += ' ';
  }
  name.append(text.substr(from));
  name += ">>";
  return name;
}

// The text between the markers of each name of the line, cut to
// kMaxNameBytes, in order of appearance (repeats kept).
//
// A "<br>" or "＠" that begins before the closing lies wholly before it (the
// closing starts with "&"), so both are looked for between the markers only.
// No marker can begin inside an opening, a closing or a "<br>", so each search
// starts past the marker it is searched from.
void FindNameTexts(std::string_view line, std::vector<std::string_view>& texts) {
  texts.clear();
  size_t open = line.find(kNameOpen);
  while (open != kNone) {
    const size_t textStart = open + kNameOpen.size();
    const size_t close = line.find(kNameClose, textStart);
    if (close == kNone) break;
    const std::string_view text = line.substr(textStart, close - textStart);
    const size_t lineBreak = text.find(kLineBreak);
    if (lineBreak != kNone) {
      open = line.find(kNameOpen, textStart + lineBreak + kLineBreak.size());
      continue;
    }
    if (text.find(sjis::kFullWidthAt) != kNone) texts.push_back(text.substr(0, kMaxNameBytes));
    open = line.find(kNameOpen, close + kNameClose.size());
  }
}

// A post names only a handful of characters: a linear scan beats a set here.
void AddIfNew(std::vector<std::string>& names, std::string name) {
  for (const std::string& kept : names) {
    if (kept == name) return;
  }
  names.push_back(std::move(name));
}

// texts is scratch space that the caller may reuse from line to line.
std::vector<std::string> NamesOf(std::string_view line, std::vector<std::string_view>& texts) {
  FindNameTexts(line, texts);
  std::vector<std::string> names;
  if (texts.empty()) return names;
  names.reserve(texts.size());
  for (const std::string_view text : texts) AddIfNew(names, NameText(text));
  return names;
}

// -------------------------------------------------------------- post time

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The blanks that sscanf skips before a number (the C locale's white space;
// the reading does not follow the process locale).
bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

using Fields = std::array<uint16_t*, 3>;

// One "%d" as sscanf reads it from *cursor: blanks skipped, an optional sign,
// at least one digit; false when no digit comes. Past the 64-bit range the
// value saturates as strtol's does, and the field keeps the low 16 bits, as
// storing it through an int would; no input is undefined.
bool ReadDecimal(const char*& cursor, const char* end, uint16_t& field) {
  const char* p = cursor;
  while (p != end && IsBlank(*p)) ++p;
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || negative)) ++p;
  const char* const digits = p;
  // Eighteen digits always fit; only a longer number needs the saturating loop.
  const char* const fitting = end - p > 18 ? p + 18 : end;
  uint64_t magnitude = 0;
  for (; p != fitting && IsDigit(*p); ++p) magnitude = magnitude * 10 + (*p - '0');
  if (p == digits) return false;
  constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;  // of the most negative value
  for (; p != end && IsDigit(*p); ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    magnitude = magnitude > (kMinMagnitude - digit) / 10 ? kMinMagnitude : magnitude * 10 + digit;
  }
  if (!negative && magnitude == kMinMagnitude) --magnitude;
  field = static_cast<uint16_t>(negative ? 0 - magnitude : magnitude);
  cursor = p;
  return true;
}

// Reads numbers joined by separator into fields, as sscanf reads
// "%d<sep>%d<sep>%d": each number read sets its field, and the reading ends at
// the first number or separator missing.
void ReadJoinedNumbers(std::string_view text, char separator, const Fields& fields) {
  const char* p = text.data();
  const char* const end = p + text.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      if (p == end || *p != separator) return;
      ++p;
    }
    if (!ReadDecimal(p, end, *fields[i])) return;
  }
}

// The board writes its numbers with fixed widths. Text that begins with
// exactly the shape ("0000/00/00": a 0 stands for a digit) and goes on with no
// further digit is read here at once, giving what ReadJoinedNumbers gives for
// it; false, with no field set, for any other text.
template <size_t N>
bool ReadShape(std::string_view text, const char (&shape)[N], const Fields& fields) {
  constexpr size_t kLength = N - 1;
  if (text.size() < kLength || (text.size() > kLength && IsDigit(text[kLength]))) return false;
  std::array<uint16_t, 3> values{};
  size_t field = 0;
  for (size_t i = 0; i < kLength; ++i) {
    if (shape[i] != '0') {
      if (text[i] != shape[i]) return false;
      ++field;
    } else if (IsDigit(text[i])) {
      values[field] = static_cast<uint16_t>(values[field] * 10 + (text[i] - '0'));
    } else {
      return false;
    }
  }
  for (size_t i = 0; i < fields.size(); ++i) *fields[i] = values[i];
  return true;
}

void ReadPostTime(std::string_view line, SYSTEMTIME& postTime) {
  postTime.wDayOfWeek = 0;
  postTime.wMilliseconds = 0;
  const size_t first = line.find(sjis::kFullWidthColon);
  if (first == kNone) return;
  const size_t second = line.find(sjis::kFullWidthColon, first + 1);
  if (second == kNone) return;
  const std::string_view date = line.substr(second + sjis::kFullWidthColon.size());
  const Fields dateFields = {&postTime.wYear, &postTime.wMonth, &postTime.wDay};
  if (!ReadShape(date, "0000/00/00", dateFields)) ReadJoinedNumbers(date, '/', dateFields);
  if (date.size() < kTimeOffset) return;
  const std::string_view time = date.substr(kTimeOffset);
  const Fields timeFields = {&postTime.wHour, &postTime.wMinute, &postTime.wSecond};
  if (!ReadShape(time, "00:00:00", timeFields)) ReadJoinedNumbers(time, ':', timeFields);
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
  std::vector<std::string_view> nameTexts;
  for (const std::string& line : lines) {
    const std::string_view text = UpToFirstZero(line);
    if (text.find(kPostMark) == kNone) continue;
    std::string code = CodeOf(text);
    if (code.empty()) {
      NoteLineWithoutCode(text, *this);
      continue;
    }
    PostRecord post;
    post.code = std::move(code);
    post.names = NamesOf(text, nameTexts);
    ReadPostTime(text, post.postTime);
    post.number = PostNumberOf(text);
    NotePost(text, post, *this);
    posts.push_back(std::move(post));
  }
}

std::string ThreadRecord::ExtractCode(std::string_view line) {
  return CodeOf(UpToFirstZero(line));
}

std::vector<std::string> ThreadRecord::ExtractNames(std::string_view line) {
  std::vector<std::string_view> nameTexts;
  return NamesOf(UpToFirstZero(line), nameTexts);
}

void ThreadRecord::ExtractPostTime(std::string_view line, SYSTEMTIME& postTime) {
  ReadPostTime(UpToFirstZero(line), postTime);
}
