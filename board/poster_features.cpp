#include "board/poster_features.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "board/post_line_marks.h"
#include "board/post_line_scan.h"

namespace {

constexpr size_t kNone = std::string_view::npos;
using namespace post_line;
constexpr std::string_view kIdMark = "ID:";
constexpr std::string_view kTripMark = "\x81\x9F";  // "◆"
constexpr std::string_view kMailMark = "mailto:";
constexpr std::string_view kNbsp = "&nbsp;";
constexpr size_t kMinIdLength = 8;
constexpr size_t kMinTripLength = 8;
constexpr size_t kMaxTripLength = 12;

// The characters of a trip ("./0-9A-Za-z") and of a board ID (those and
// "+"), one table lookup a byte.
enum CharacterKind : uint8_t { kTripCharacter = 1, kIdCharacter = 2 };
constexpr std::array<uint8_t, 256> kCharacterKinds = [] {
  std::array<uint8_t, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alphanumeric || c == '.' || c == '/') kinds[c] = kTripCharacter | kIdCharacter;
    if (c == '+') kinds[c] = kIdCharacter;
  }
  return kinds;
}();
bool IsTripCharacter(char c) {
  return (kCharacterKinds[static_cast<unsigned char>(c)] & kTripCharacter) != 0;
}
bool IsIdCharacter(char c) {
  return (kCharacterKinds[static_cast<unsigned char>(c)] & kIdCharacter) != 0;
}

// The length of the run of characters that `fits` accepts from at.
template <typename Fits>
size_t RunAt(std::string_view text, size_t at, Fits fits) {
  size_t end = at;
  while (end < text.size() && fits(text[end])) ++end;
  return end - at;
}

// Copies at most capacity bytes of text into field; returns the length kept.
template <size_t N>
uint8_t Keep(std::string_view text, char (&field)[N]) {
  const size_t kept = std::min(text.size(), N);
  std::memcpy(field, text.data(), kept);
  return static_cast<uint8_t>(kept);
}

// A hash of a byte stream, fed in pieces, that depends only on the bytes (not
// on how they were cut into pieces) and is the same in every run. The bytes
// gather in a block that is folded in 8-byte words once it is full, so that
// feeding a short piece costs one copy.
class StreamHash {
 public:
  // Adds size bytes from bytes; the bytes up to limit may be read (not used)
  // beyond them, which lets a short piece go in one fixed-size copy.
  void Add(const char* bytes, size_t size, const char* limit) {
    if (size <= kShort && limit - bytes >= static_cast<ptrdiff_t>(kShort) &&
        filled_ + kShort <= kBlock) {
      std::memcpy(block_ + filled_, bytes, kShort);
      filled_ += size;
      return;
    }
    while (size > kBlock - filled_) {
      const size_t take = kBlock - filled_;
      std::memcpy(block_ + filled_, bytes, take);
      bytes += take;
      size -= take;
      FoldBlock();
    }
    std::memcpy(block_ + filled_, bytes, size);
    filled_ += size;
  }
  void Add(char c) {
    if (filled_ == kBlock) FoldBlock();
    block_[filled_++] = c;
  }

  uint64_t Finish() {
    const size_t total = folded_ + filled_;
    const size_t words = (filled_ + 7) / 8;
    std::memset(block_ + filled_, 0, words * 8 - filled_);
    Fold(words);
    uint64_t x = state_ ^ (total * kOdd);
    x = (x ^ (x >> 32)) * 0xFF51AFD7ED558CCDull;
    x = (x ^ (x >> 29)) * 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 32);
  }

 private:
  static constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
  static constexpr size_t kBlock = 256;
  static constexpr size_t kShort = 16;

  void FoldBlock() {
    Fold(kBlock / 8);
    folded_ += kBlock;
    filled_ = 0;
  }
  void Fold(size_t words) {
    for (size_t i = 0; i < words; ++i) {
      uint64_t word;
      std::memcpy(&word, block_ + 8 * i, sizeof word);
      state_ = (state_ ^ word) * kOdd;
      state_ ^= state_ >> 29;
    }
  }

  uint64_t state_ = 0x243F6A8885A308D3ull;
  size_t folded_ = 0;
  size_t filled_ = 0;
  char block_[kBlock + kShort];
};

// The poster's own words of a body: each word's bytes (read 16 at a time),
// its length and its place make one value that a single mix spreads before
// it joins the rest, so that two bodies hash alike exactly when their words
// are the same in the same order, however many blanks stand between them. The
// words' hashes do not wait for one another.
class WordHash {
 public:
  // Adds the word [start, end); bytes up to limit may be read beyond it.
  void Add(const char* start, const char* end, const char* limit) {
    const size_t size = static_cast<size_t>(end - start);
#if defined(__SSE2__)
    // Most words fit one step of 16 bytes: their bytes kept by a mask.
    if (size > 0 && size <= 16 && limit - start >= 16) {
      const __m128i bytes =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(start)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes + 16 - size)));
      uint64_t halves[2];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), bytes);
      Join(halves[0], halves[1], size);
      return;
    }
#endif
    // A longer word (or one near the end of the text) folds its steps of 16
    // bytes into the two halves first.
    uint64_t first = 0;
    uint64_t second = 0;
    for (size_t at = 0; at < size; at += 16) {
      const size_t n = std::min<size_t>(size - at, 16);
      uint64_t halves[2] = {0, 0};
      if (limit - (start + at) >= 16) {
        std::memcpy(halves, start + at, 16);
      } else {
        std::memcpy(halves, start + at, n);
      }
      halves[0] &= LowBytes(n);
      halves[1] &= LowBytes(n > 8 ? n - 8 : 0);
      if (at == 0) {
        first = halves[0];
        second = halves[1];
      } else {
        first = Mix(first ^ halves[0]);
        second = Mix(second ^ halves[1]);
      }
    }
    Join(first, second, size);
  }

  uint64_t Finish() const {
    return Mix(state_ ^ count_);
  }

 private:
  static constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
  static constexpr uint64_t kOther = 0xC2B2AE3D27D4EB4Full;
  static constexpr uint64_t kPlace = 0x165667B19E3779F9ull;
  // From kFirstBytes + 16 - n: n bytes of all ones, then zeros.
  static constexpr char kFirstBytes[32] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1};

  // The word's halves, its length and its place, mixed once. Both products
  // are one-to-one in their half, and neither waits for the other.
  void Join(uint64_t first, uint64_t second, size_t size) {
    const uint64_t value = (first ^ ++count_ * kPlace) * kOdd ^ (second + size) * kOther;
    state_ += Mix(value);
  }

  // A mask of the low n bytes of a word (n up to 8 and beyond).
  static uint64_t LowBytes(size_t n) {
    return n >= 8 ? ~0ull : (1ull << (8 * n)) - 1;
  }

  static uint64_t Mix(uint64_t x) {
    x = (x ^ (x >> 32)) * 0xFF51AFD7ED558CCDull;
    x = (x ^ (x >> 29)) * 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 32);
  }

  uint64_t state_ = 0x243F6A8885A308D3ull;
  uint64_t count_ = 0;
};

// Where the blank span of the body's mark at `at` ends (a code's "[[" to the
// first "]]" after it, a name's "&lt;&lt;" to the first "&gt;&gt;" after
// it, a "&nbsp;"); kNone when nothing closes it. Once a closing is missing
// from some place on, it is missing for every later mark, so that a body of
// many unclosed marks is searched once.
class SpanEnds {
 public:
  explicit SpanEnds(const PostLineScan& scan) : scan_(scan) {}
  size_t At(size_t at) {
    switch (scan_.line()[at]) {
      case '[':
        return Closed(PostLineScan::kCodeClose, at + kCodeOpen.size(), kCodeClose.size(),
                      codeUnclosed_);
      case '&':
        if (scan_.line()[at + 1] == 'n') return at + kNbsp.size();
        return Closed(PostLineScan::kNameClose, at + kNameOpen.size(), kNameClose.size(),
                      nameUnclosed_);
      default:
        return kNone;
    }
  }

 private:
  size_t Closed(PostLineScan::Mark close, size_t from, size_t closeSize, bool& unclosed) {
    if (unclosed) return kNone;
    const size_t found = scan_.Next(close, from);
    if (found == kNone) {
      unclosed = true;
      return kNone;
    }
    return found + closeSize;
  }

  const PostLineScan& scan_;
  bool codeUnclosed_ = false;
  bool nameUnclosed_ = false;
};

// The places below n of a word of 64 (n <= 64).
uint64_t PlacesBelow(size_t n) {
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// Reads the words of the body that begins at bodyStart of the scanned line
// and goes to its end, 64 places at a time: blanks are the blank bytes, the
// bytes of each "<br>" and the spans of the marks (a span may reach into
// later words); a word is a run of other bytes, and may go on into the next
// 64 places.
void HashBody(const PostLineScan& scan, size_t bodyStart, PosterFeatures& features) {
  const char* const data = scan.line().data();
  const size_t size = scan.line().size();
  const char* const end = data + size;
  WordHash words;
  SpanEnds spans(scan);
  size_t blankUntil = bodyStart;  // places before this are blanks or before the body
  size_t wordStart = kNone;       // of a word that goes on, if any
  uint64_t breakCarry = 0;        // bytes of a "<br>" begun in the 64 places before
  for (size_t word = bodyStart / 64; word < scan.Words(); ++word) {
    const size_t base = word * 64;
    if (blankUntil >= base + 64 && wordStart == kNone) {
      breakCarry = 0;
      continue;  // inside a span, whose bytes are all blanks
    }
    const uint64_t covered = blankUntil > base ? PlacesBelow(blankUntil - base) : 0;
    const uint64_t inBody = PlacesBelow(size - base);
    const uint64_t breaks = scan.Bits(PostLineScan::kLineBreak, word) & ~covered;
    uint64_t blanks = scan.Bits(PostLineScan::kBlank, word) | breaks | breaks << 1 | breaks << 2 |
                      breaks << 3 | breakCarry | covered;
    breakCarry = breaks >> 61 | breaks >> 62 | breaks >> 63;
    uint64_t marks =
        (scan.Bits(PostLineScan::kCodeOpen, word) | scan.Bits(PostLineScan::kNbsp, word) |
         scan.Bits(PostLineScan::kNameOpen, word)) &
        ~covered;
    for (; marks != 0; marks &= marks - 1) {
      const size_t at = base + static_cast<size_t>(__builtin_ctzll(marks));
      if (at < blankUntil) continue;
      const size_t spanEnd = spans.At(at);
      if (spanEnd == kNone) continue;
      blankUntil = spanEnd;
      blanks |= PlacesBelow(spanEnd - base) & ~PlacesBelow(at - base);
    }
    // A word starts at text after a blank and ends at the first blank after
    // it; the place before these 64 counts as text when a word goes on. The
    // starts and ends then pair off in order, with no branch per word.
    const uint64_t text = ~blanks & inBody;
    const uint64_t textBefore = text << 1 | (wordStart != kNone ? 1u : 0u);
    uint64_t starts = text & ~textBefore;
    uint64_t ends = ~text & textBefore & inBody;
    if (wordStart != kNone && ends) {
      words.Add(data + wordStart, data + base + static_cast<size_t>(__builtin_ctzll(ends)), end);
      ends &= ends - 1;
      wordStart = kNone;
    }
    for (; ends; ends &= ends - 1, starts &= starts - 1) {
      words.Add(data + base + static_cast<size_t>(__builtin_ctzll(starts)),
                data + base + static_cast<size_t>(__builtin_ctzll(ends)), end);
    }
    if (starts) wordStart = base + static_cast<size_t>(__builtin_ctzll(starts));
  }
  if (wordStart != kNone) words.Add(data + wordStart, end, end);
  features.wordsHash = words.Finish();
}

void ReadBoardId(std::string_view stamp, PosterFeatures& features) {
  for (size_t mark = stamp.find(kIdMark); mark != kNone; mark = stamp.find(kIdMark, mark + 1)) {
    const size_t start = mark + kIdMark.size();
    const size_t length = RunAt(stamp, start, IsIdCharacter);
    if (length >= kMinIdLength) {
      features.boardIdLength = Keep(stamp.substr(start, length), features.boardId);
      return;
    }
  }
}

// The trip's place in the name field (its mark included); kNone when none.
size_t ReadTrip(std::string_view nameField, PosterFeatures& features, size_t* tripEnd) {
  for (size_t mark = nameField.find(kTripMark); mark != kNone;
       mark = nameField.find(kTripMark, mark + 1)) {
    const size_t start = mark + kTripMark.size();
    const size_t length = RunAt(nameField, start, IsTripCharacter);
    if (length >= kMinTripLength && length <= kMaxTripLength) {
      features.tripLength = Keep(nameField.substr(start, length), features.trip);
      *tripEnd = start + length;
      return mark;
    }
  }
  return kNone;
}

void ReadMail(std::string_view nameField, PosterFeatures& features) {
  const size_t mark = nameField.find(kMailMark);
  if (mark == kNone) return;
  const std::string_view rest = nameField.substr(mark + kMailMark.size());
  features.mailLength = Keep(rest.substr(0, rest.find_first_of("\">")), features.mail);
}

// The name field's text: tags and the trip left out, blanks at either end too.
// Only its first bytes are told apart when it is longer than the buffer. A "<"
// that no ">" closes is text.
void HashNameField(std::string_view nameField, size_t trip, size_t tripEnd,
                   PosterFeatures& features) {
  char text[256];
  size_t size = 0;
  size_t tagStart = kNone;
  const char* const field = nameField.data();
  const size_t length = nameField.size();
  // Runs of text are copied whole, up to the next "<" or the trip; a tag is
  // passed over to its ">" (the trip holds no ">", so one inside a tag ends
  // nowhere else).
  for (size_t at = 0; at < length && size < sizeof text;) {
    if (at == trip) {
      at = tripEnd;
      continue;
    }
    const size_t stop = trip > at && trip < length ? trip : length;
    const void* open = std::memchr(field + at, '<', stop - at);
    const size_t runEnd = open ? static_cast<size_t>(static_cast<const char*>(open) - field) : stop;
    const size_t take = std::min(runEnd - at, sizeof text - size);
    std::memcpy(text + size, field + at, take);
    size += take;
    at += take;
    if (at != runEnd || !open) continue;
    const void* close = std::memchr(field + at + 1, '>', length - at - 1);
    if (!close) {
      tagStart = at;
      break;
    }
    at = static_cast<size_t>(static_cast<const char*>(close) - field) + 1;
  }
  if (tagStart != kNone) {
    const std::string_view unclosed = nameField.substr(tagStart);
    const size_t take = std::min(unclosed.size(), sizeof text - size);
    std::memcpy(text + size, unclosed.data(), take);
    size += take;
  }
  size_t first = 0;
  while (first < size && text[first] == ' ') ++first;
  while (size > first && text[size - 1] == ' ') --size;
  StreamHash hash;
  hash.Add(text + first, size - first, text + sizeof text);
  features.nameFieldHash = static_cast<uint32_t>(hash.Finish());
}

// The trip, mail and hash of a name field, which depend on its bytes alone.
void ReadNameField(std::string_view nameField, PosterFeatures& features) {
  size_t tripEnd = 0;
  const size_t trip = ReadTrip(nameField, features, &tripEnd);
  ReadMail(nameField, features);
  HashNameField(nameField, trip, tripEnd, features);
}

void CopyNameField(const PosterFeatures& from, PosterFeatures& to) {
  std::memcpy(to.trip, from.trip, sizeof to.trip);
  to.tripLength = from.tripLength;
  std::memcpy(to.mail, from.mail, sizeof to.mail);
  to.mailLength = from.mailLength;
  to.nameFieldHash = from.nameFieldHash;
}

}  // namespace

PosterFeatures PosterFeaturesOf(const PostLineParts& parts, const SYSTEMTIME& postTime,
                                NameFieldMemo* memo) {
  PostLineScan scan;
  scan.Scan(parts.body);
  return PosterFeaturesOf(parts, scan, postTime, memo);
}

PosterFeatures PosterFeaturesOf(const PostLineParts& parts, const PostLineScan& scan,
                                const SYSTEMTIME& postTime, NameFieldMemo* memo) {
  PosterFeatures features;
  ReadBoardId(parts.stamp, features);
  if (memo && memo->known && memo->nameField == parts.nameField) {
    CopyNameField(memo->features, features);
  } else {
    ReadNameField(parts.nameField, features);
    if (memo) {
      memo->nameField = parts.nameField;
      memo->known = true;
      CopyNameField(features, memo->features);
    }
  }
  HashBody(scan, scan.line().size() - parts.body.size(), features);
  if (postTime.wHour < 24 && postTime.wMinute < 60 && postTime.wSecond < 60) {
    features.secondOfDay = postTime.wHour * 3600 + postTime.wMinute * 60 + postTime.wSecond;
  }
  return features;
}
