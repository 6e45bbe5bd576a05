// Vote-thread pages: one post a line, parsed byte-wise on Shift_JIS text.
//
// Every search finds the first occurrence at or after a position. ParsePosts
// and ParsePage cut a line at its first zero byte once and hand the cut text
// to one line reader, which uses the readers of the public Extract* operations.
// A post line is walked once (PostLineScan); the code, the names, the stamp
// and the poster's words are then read off the places of its marks.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "board/line_text.h"
#include "board/near_miss.h"
#include "board/page_fetcher.h"
#include "board/post_line_marks.h"
#include "board/post_line_scan.h"
#include "board/poster_features.h"
#include "board/record_budget.h"
#include "board/sjis_marks.h"
#include "counting/records.h"

namespace {

constexpr size_t kNone = std::string_view::npos;
using namespace post_line;
constexpr std::string_view kNbsp = "&nbsp;";
constexpr size_t kCodeLength = kMaxCodeBytes;
// Longer names are cut to this many bytes: no real entrant's name comes close,
// and a cut name still counts towards the vote's number of names.
constexpr size_t kMaxNameBytes = 203;
// A board's post line takes some 300 bytes; ParsePage makes room for a post
// per this many bytes of a page at first.
constexpr size_t kPageBytesPerRoom = 512;
// Room for more posts than this beyond twice those parsed is given back.
constexpr size_t kPostsKeptSpare = 64;
// The hour starts this many bytes after the date: "2006/07/01(X) " in the layout.
constexpr size_t kTimeOffset = 15;

// ------------------------------------------------------------------- code

// Each opening is judged by the first "]]" and the first "-" at or after it.
// Both are kept from one opening to the next and searched again only once an
// opening lies past them, so a line costs one pass however many "[[" it holds.
// The code is a view of the line; empty when there is none.
std::string_view CodeOf(const PostLineScan& scan) {
  size_t open = scan.Next(PostLineScan::kCodeOpen, 0);
  if (open == kNone) return {};
  size_t close = scan.Next(PostLineScan::kCodeClose, open);
  size_t dash = scan.Next(PostLineScan::kDash, open);
  while (close != kNone && dash != kNone) {
    if (dash < close) return scan.line().substr(open, kCodeLength);
    open = scan.Next(PostLineScan::kCodeOpen, open + kCodeOpen.size());
    if (open == kNone) break;
    if (close < open) close = scan.Next(PostLineScan::kCodeClose, open);
    if (dash < open) dash = scan.Next(PostLineScan::kDash, open);
  }
  return {};
}

// ------------------------------------------------------------------ names

// The longest name text: the cut text with its markers.
constexpr size_t kMaxNameTextBytes = kMaxNameBytes + 4;

// Writes "<<", text with every "&nbsp;" as one blank, ">>" to out, which holds
// kMaxNameTextBytes, and returns the length. text holds at most kMaxNameBytes.
size_t WriteNameText(std::string_view text, char* out) {
  char* at = out;
  *at++ = '<';
  *at++ = '<';
  size_t from = 0;
  for (size_t nbsp; (nbsp = text.find(kNbsp, from)) != kNone; from = nbsp + kNbsp.size()) {
    std::memcpy(at, text.data() + from, nbsp - from);
    at += nbsp - from;
    *at++ = ' ';
  }
  std::memcpy(at, text.data() + from, text.size() - from);
  at += text.size() - from;
  *at++ = '>';
  *at++ = '>';
  return static_cast<size_t>(at - out);
}

// The text between a name's markers, and whether no "&nbsp;" begins in it
// (so none to turn into a blank).
struct NameText {
  std::string_view text;
  bool plain;
};

// The text between the markers of each name of the line, cut to
// kMaxNameBytes, in order of appearance (repeats kept).
//
// A "<br>" or "＠" that begins before the closing lies wholly before it (the
// closing starts with "&"), so both are looked for between the markers only.
// No marker can begin inside an opening, a closing or a "<br>", so each search
// starts past the marker it is searched from. An opening abandoned at a "<br>"
// leaves the closing in place for the openings after it: the closing is
// searched again only once an opening lies past it, which keeps a line of many
// abandoned openings to one pass.
//
// False, with texts holding limit of them, when the line holds more than limit.
bool FindNameTexts(const PostLineScan& scan, std::vector<NameText>& texts, size_t limit) {
  texts.clear();
  size_t open = scan.Next(PostLineScan::kNameOpen, 0);
  size_t close = 0;
  bool closeFound = false;
  while (open != kNone) {
    const size_t textStart = open + kNameOpen.size();
    if (!closeFound || close < textStart) {
      close = scan.Next(PostLineScan::kNameClose, textStart);
      closeFound = true;
    }
    if (close == kNone) break;
    const size_t lineBreak = scan.Next(PostLineScan::kLineBreak, textStart, close);
    if (lineBreak != kNone) {
      open = scan.Next(PostLineScan::kNameOpen, lineBreak + kLineBreak.size());
      continue;
    }
    if (scan.Next(PostLineScan::kAtSign, textStart, close) != kNone) {
      if (texts.size() == limit) return false;
      const std::string_view text = scan.line().substr(textStart, close - textStart);
      const std::string_view kept = text.substr(0, kMaxNameBytes);
      texts.push_back(
          {kept, scan.Next(PostLineScan::kNbsp, textStart, textStart + kept.size()) == kNone});
    }
    open = scan.Next(PostLineScan::kNameOpen, close + kNameClose.size());
  }
  return true;
}

// A post names only a handful of characters: a linear scan beats a set there.
// A line crowded with names switches to a set, so that it stays linear.
constexpr size_t kScanLimit = 16;

// The distinct names of texts when there are more than kScanLimit of them:
// the first kScanLimit kept are compared one by one, the rest through a set
// of views of the names kept. names has room for every name, so the views
// stay valid.
void CrowdedNames(const std::vector<NameText>& texts, NameList& names) {
  size_t bytes = 0;
  for (const NameText& found : texts) bytes += 1 + found.text.size() + 4;
  names.reserve(bytes);
  std::unordered_set<std::string_view> kept;
  NameList::Iterator last = names.end();
  for (const NameText& found : texts) {
    char written[kMaxNameTextBytes];
    const std::string_view name(written, WriteNameText(found.text, written));
    if (names.size() < kScanLimit) {
      if (names.contains(name)) continue;
    } else {
      if (kept.empty()) kept.insert(names.begin(), names.end());
      if (kept.contains(name)) continue;
    }
    last = names.end();
    names.push_back(name);
    if (!kept.empty()) kept.insert(*last);
  }
}

// Whether names, all made by this parser, holds "<<" text ">>".
bool HoldsMarked(const NameList& names, std::string_view text) {
  for (const std::string_view name : names) {
    if (name.size() == text.size() + 4 && name.substr(2, text.size()) == text) return true;
  }
  return false;
}

// Sets names to the line's distinct names. texts is scratch space that the
// caller may reuse from line to line. A text in which no "&nbsp;" begins
// is its name between the markers, and is compared and kept as that; any
// other is written out first. False, with no name made, when the
// line holds more than limit name texts.
bool NamesOf(const PostLineScan& scan, std::vector<NameText>& texts, size_t limit,
             NameList& names) {
  names.clear();
  if (!FindNameTexts(scan, texts, limit)) return false;
  if (texts.size() > kScanLimit) {
    CrowdedNames(texts, names);
    return true;
  }
  for (const NameText& found : texts) {
    if (found.plain) {
      if (!HoldsMarked(names, found.text)) names.push_back({"<<", found.text, ">>"});
      continue;
    }
    char written[kMaxNameTextBytes];
    const std::string_view name(written, WriteNameText(found.text, written));
    if (!names.contains(name)) names.push_back(name);
  }
  return true;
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
// the first number or separator missing. Returns how many numbers it read.
size_t ReadJoinedNumbers(std::string_view text, char separator, const Fields& fields) {
  const char* p = text.data();
  const char* const end = p + text.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      if (p == end || *p != separator) return i;
      ++p;
    }
    if (!ReadDecimal(p, end, *fields[i])) return i;
  }
  return fields.size();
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

// Where the date text begins, or kNone; parts gets the body, and the name
// field and the stamp's part when there is a stamp. The stamp ends the post's
// header, so it follows the header's last "：": the header ends at the body's
// "<dd>", which is the board's own since the board escapes "<" in names and
// bodies. A poster's name may hold "：" and a date, and is then never read as
// the stamp. A header with fewer than two "：" has no stamp (the first one
// follows the post number). A line without "<dd>" is read after its second
// "：". A "：" that begins before the "<dd>" lies wholly before it.
size_t DateStart(const PostLineScan& scan, PostLineParts& parts) {
  const std::string_view line = scan.line();
  const std::string_view colon = sjis::kFullWidthColon;
  const size_t body = scan.Next(PostLineScan::kBodyMark, 0);
  size_t first = kNone;
  size_t stamp = kNone;
  if (body == kNone) {
    first = scan.Next(PostLineScan::kColon, 0);
    if (first != kNone) stamp = scan.Next(PostLineScan::kColon, first + 1);
  } else {
    parts.body = line.substr(body + kBodyMark.size());
    first = scan.Next(PostLineScan::kColon, 0, body);
    stamp = scan.Last(PostLineScan::kColon, body);
    if (stamp == first) return kNone;
  }
  if (stamp == kNone) return kNone;
  const size_t dateStart = stamp + colon.size();
  const size_t nameStart = std::min(first + colon.size(), stamp);
  parts.nameField = line.substr(nameStart, stamp - nameStart);
  parts.stamp = line.substr(dateStart, (body == kNone ? line.size() : body) - dateStart);
  return dateStart;
}

// True when all six numbers of the date and the time were read.
bool ReadPostTime(const PostLineScan& scan, SYSTEMTIME& postTime, PostLineParts& parts) {
  postTime.wDayOfWeek = 0;
  postTime.wMilliseconds = 0;
  const size_t dateStart = DateStart(scan, parts);
  if (dateStart == kNone) return false;
  const std::string_view date = scan.line().substr(dateStart);
  const Fields dateFields = {&postTime.wYear, &postTime.wMonth, &postTime.wDay};
  const bool dateInFull = ReadShape(date, "0000/00/00", dateFields) ||
                          ReadJoinedNumbers(date, '/', dateFields) == dateFields.size();
  if (date.size() < kTimeOffset) return false;
  const std::string_view time = date.substr(kTimeOffset);
  const Fields timeFields = {&postTime.wHour, &postTime.wMinute, &postTime.wSecond};
  const bool timeInFull = ReadShape(time, "00:00:00", timeFields) ||
                          ReadJoinedNumbers(time, ':', timeFields) == timeFields.size();
  return dateInFull && timeInFull;
}

// What one parse of a page carries from line to line.
struct PageParse {
  explicit PageParse(ThreadRecord& thread) : notes{thread, {}} {
    for (const NearMiss& kept : thread.nearMisses) ++notes.kept[static_cast<size_t>(kept.kind)];
  }
  NearMissNotes notes;
  std::vector<NameText> nameTexts;  // scratch space of NamesOf
  size_t nameLimit = SIZE_MAX;      // name texts a post line may hold
  bool tooManyNames = false;        // a line held more; it gave no post
  NameFieldMemo nameField;          // the last post's name field, read once
  PostLineScan scan;                // of the post line being read
};

// A post line without a code is chatter: its second of the day, when its
// stamp names one, joins the thread's chatterSeconds.
void NoteChatterSecond(const PostLineScan& scan, ThreadRecord& thread) {
  SYSTEMTIME time{};
  PostLineParts parts;
  if (ReadPostTime(scan, time, parts) && time.wHour < 24 && time.wMinute < 60 &&
      time.wSecond < 60) {
    thread.chatterSeconds.push_back(time.wHour * 3600 + time.wMinute * 60 + time.wSecond);
  }
}

// The first "<dt>" of text. A board's post line begins with it.
size_t PostMarkOf(std::string_view text) {
  return text.starts_with(kPostMark) ? 0 : text.find(kPostMark);
}

// A post record made where a vector constructs it: emplace_back with this
// builds the record in place from its code and names, rather than writing a
// zeroed record and then copying the code over it through memory.
struct NewPost {
  std::string_view code;
  NameList& names;  // taken
  operator PostRecord() const {
    PostRecord post;
    std::construct_at(&post.code, code);
    post.names = std::move(names);
    return post;
  }
};

// One line, already cut at its first zero byte: the post it gives, if any,
// and its near misses. Both parsing paths read every line through here.
void ParseLine(std::string_view text, PageParse& parse) {
  const size_t postMark = PostMarkOf(text);
  if (postMark == kNone) return;
  parse.scan.Scan(text);
  const std::string_view code = CodeOf(parse.scan);
  if (code.empty()) {
    NoteLineWithoutCode(text, parse.notes);
    NoteChatterSecond(parse.scan, parse.notes.thread);
    return;
  }
  // The names first: a line of too many gives no post and stores nothing.
  NameList names;
  if (!NamesOf(parse.scan, parse.nameTexts, parse.nameLimit, names)) {
    parse.tooManyNames = true;
    return;
  }
  PostRecord& post = parse.notes.thread.posts.emplace_back(NewPost{code, names});
  PostLineParts parts;
  const bool timeInFull = ReadPostTime(parse.scan, post.postTime, parts);
  post.number = PostNumberAt(text, postMark);
  NotePost(text, post, timeInFull, parse.notes);
  parse.notes.thread.posters.push_back(
      PosterFeaturesOf(parts, parse.scan, post.postTime, &parse.nameField));
}

// Where the first zero byte at or after from lies; body.size() when none.
size_t ZeroFrom(std::string_view body, size_t from) {
  if (from >= body.size()) return body.size();  // an empty view may have no data
  const void* zero = std::memchr(body.data() + from, '\0', body.size() - from);
  return zero ? static_cast<size_t>(static_cast<const char*>(zero) - body.data()) : body.size();
}

// Hands each line of body, cut as FetchPageLines cuts them and then at its
// first zero byte, to onLine until it returns false. A page rarely holds a
// zero byte, so the next one is searched once for all the lines before it
// rather than once in every line.
template <typename OnLine>
void ForEachPageLine(std::string_view body, OnLine onLine) {
  size_t zero = ZeroFrom(body, 0);
  for (size_t start = 0; start < body.size();) {
    const void* feed = std::memchr(body.data() + start, '\n', body.size() - start);
    const size_t end =
        feed ? static_cast<size_t>(static_cast<const char*>(feed) - body.data()) : body.size();
    if (zero < start) zero = ZeroFrom(body, start);
    if (!onLine(body.substr(start, std::min(end, zero) - start))) return;
    start = end + 1;
  }
}

}  // namespace

bool ThreadRecord::Load(const Env& env, const char* pageUrl, const char* proxy) {
  std::string_view body;
  if (!FetchPageBody(env, pageUrl, body, proxy)) return false;
  LoadFromBody(pageUrl, body, env.clock);
  return true;
}

void ThreadRecord::LoadFromBody(const char* pageUrl, std::string_view body,
                                const LocalClock& clock) {
  ParsePage(body);
  loaded = true;
  url = pageUrl;
  loadTime = clock();
}

PageFit ThreadRecord::LoadFromBody(const char* pageUrl, std::string_view body,
                                   const PageBounds& bounds, const LocalClock& clock) {
  const PageFit fit = ParsePageWithin(body, bounds);
  if (fit != PageFit::kWithin) return fit;
  loaded = true;
  url = pageUrl;
  loadTime = clock();
  return fit;
}

void ThreadRecord::ParsePosts(const std::vector<std::string>& lines) {
  PageParse parse(*this);
  for (const std::string& line : lines) ParseLine(UpToFirstZero(line), parse);
}

void ThreadRecord::ParsePage(std::string_view body) {
  PageParse parse(*this);
  // Room for about half the posts a board's page of this size holds, so that
  // the list grows once or twice instead of ten times; a page that held far
  // fewer posts gives the room back.
  const size_t postsBefore = posts.size();
  posts.reserve(postsBefore + std::min(body.size() / kPageBytesPerRoom, kMaxPageLines));
  ForEachPageLine(body, [&](std::string_view line) {
    ParseLine(line, parse);
    return true;
  });
  if (posts.capacity() > 2 * posts.size() + kPostsKeptSpare) posts.shrink_to_fit();
}

// The record's bytes are looked at after every line: a line adds one post at
// most, and a post of at most maxNamesPerPost names is small beside the bound.
PageFit ThreadRecord::ParsePageWithin(std::string_view body, const PageBounds& bounds) {
  PageParse parse(*this);
  parse.nameLimit = bounds.maxNamesPerPost;
  RecordMeter meter(*this);
  PageFit fit = meter.Bytes() > bounds.maxRecordBytes ? PageFit::kTooManyBytes : PageFit::kWithin;
  if (fit != PageFit::kWithin) return fit;
  ForEachPageLine(body, [&](std::string_view line) {
    ParseLine(line, parse);
    if (parse.tooManyNames) {
      fit = PageFit::kTooManyNames;
    } else if (meter.Bytes() > bounds.maxRecordBytes) {
      fit = PageFit::kTooManyBytes;
    }
    return fit == PageFit::kWithin;
  });
  return fit;
}

// Lines are cut as ParsePage cuts them, taken from the last one back; a line
// gives the same post wherever it stands, so the first one found from the end
// is the last one ParsePage appends.
bool ThreadRecord::FindLastPost(std::string_view body, PostRecord& last) {
  ThreadRecord scratch;
  PageParse parse(scratch);
  for (size_t end = body.size();;) {
    const void* feed = end == 0 ? nullptr : memrchr(body.data(), '\n', end);
    const size_t start =
        feed ? static_cast<size_t>(static_cast<const char*>(feed) - body.data()) + 1 : 0;
    const std::string_view line = body.substr(start, end - start);
    if (!line.empty()) ParseLine(UpToFirstZero(line), parse);  // an empty view may have no data
    if (!scratch.posts.empty()) {
      last = std::move(scratch.posts.back());
      return true;
    }
    if (start == 0) return false;
    end = start - 1;
  }
}

std::string ThreadRecord::ExtractCode(std::string_view line) {
  PostLineScan scan;
  scan.Scan(UpToFirstZero(line));
  return std::string(CodeOf(scan));
}

std::vector<std::string> ThreadRecord::ExtractNames(std::string_view line) {
  PostLineScan scan;
  scan.Scan(UpToFirstZero(line));
  std::vector<NameText> nameTexts;
  NameList names;
  NamesOf(scan, nameTexts, SIZE_MAX, names);
  return names.Strings();
}

void ThreadRecord::ExtractPostTime(std::string_view line, SYSTEMTIME& postTime) {
  PostLineScan scan;
  scan.Scan(UpToFirstZero(line));
  PostLineParts parts;
  ReadPostTime(scan, postTime, parts);
}
