#include "board/poster_features.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "board/post_line_marks.h"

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

bool IsAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsTripCharacter(char c) {
  return IsAlphanumeric(c) || c == '.' || c == '/';
}
bool IsIdCharacter(char c) {
  return IsTripCharacter(c) || c == '+';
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

// Whether text holds mark at `at`, for the short marks of a body: a compare
// of fixed size that the compiler makes inline.
template <size_t N>
bool MarkAt(const char* at, const char* end, const char (&mark)[N]) {
  return end - at >= static_cast<ptrdiff_t>(N - 1) && std::memcmp(at, mark, N - 1) == 0;
}

// For the 16 bytes of a block: a bit for each blank byte (a space, a tab, a
// line end, a byte of "<br>") and one for each byte that may begin another
// mark ("&nbsp;", a code, a name). Line breaks are the most common mark of a
// body, so they are matched among the 16 bytes at once; a "<br>" may reach 3
// bytes into the next block (carried there in brCarry). p must have 19 bytes
// to read.
struct BlockBits {
  uint32_t blanks = 0;
  uint32_t marks = 0;
};

#if defined(__SSE2__)
inline __attribute__((always_inline)) BlockBits BitsOf(const char* p, uint32_t& brCarry) {
  const auto at = [p](int offset) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset));
  };
  const __m128i bytes = at(0);
  __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
  blank = _mm_or_si128(blank, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
  blank = _mm_or_si128(blank, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
  blank = _mm_or_si128(blank, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  __m128i br = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'));
  br = _mm_and_si128(br, _mm_cmpeq_epi8(at(1), _mm_set1_epi8('b')));
  br = _mm_and_si128(br, _mm_cmpeq_epi8(at(2), _mm_set1_epi8('r')));
  br = _mm_and_si128(br, _mm_cmpeq_epi8(at(3), _mm_set1_epi8('>')));
  __m128i mark = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'));
  mark = _mm_or_si128(mark, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('[')));
  const uint32_t breaks = static_cast<uint32_t>(_mm_movemask_epi8(br));
  const uint32_t breakBytes = breaks | breaks << 1 | breaks << 2 | breaks << 3;
  BlockBits bits;
  bits.blanks = static_cast<uint32_t>(_mm_movemask_epi8(blank)) | (breakBytes & 0xFFFF) | brCarry;
  bits.marks = static_cast<uint32_t>(_mm_movemask_epi8(mark)) & ~bits.blanks;
  brCarry = breakBytes >> 16;
  return bits;
}
#else
BlockBits BitsOf(const char* p, uint32_t& brCarry) {
  uint32_t breaks = 0;
  BlockBits bits;
  for (int i = 0; i < 16; ++i) {
    const char c = p[i];
    bits.blanks |= static_cast<uint32_t>(c == ' ' || c == '\t' || c == '\r' || c == '\n') << i;
    bits.marks |= static_cast<uint32_t>(c == '&' || c == '[') << i;
    breaks |= static_cast<uint32_t>(std::memcmp(p + i, "<br>", 4) == 0) << i;
  }
  const uint32_t breakBytes = breaks | breaks << 1 | breaks << 2 | breaks << 3;
  bits.blanks |= (breakBytes & 0xFFFF) | brCarry;
  bits.marks &= ~bits.blanks;
  brCarry = breakBytes >> 16;
  return bits;
}
#endif

// Bits from..to-1 of a block (0 <= from <= to <= 16).
uint32_t BitRange(ptrdiff_t from, ptrdiff_t to) {
  return ((1u << to) - 1) & ~((1u << from) - 1);
}

// Where the mark of openSize bytes at `at` opens a span that close ends: the
// span's end, or nullptr when nothing closes it.
const char* SpanEnd(const char* at, const char* end, size_t openSize, std::string_view close) {
  const std::string_view rest(at + openSize, static_cast<size_t>(end - at) - openSize);
  const size_t closing = FindMark(rest, 0, close);
  return closing == kNone ? nullptr : rest.data() + closing + close.size();
}

// The poster's own words of a body: each word's bytes (read 16 at a time)
// and its length make the word's own hash, and each word's hash is mixed with
// its place before it joins the rest, so that two bodies hash alike exactly
// when their words are the same in the same order, however many blanks stand
// between them. The words' hashes do not wait for one another.
class WordHash {
 public:
  // Adds the word [start, end); bytes up to limit may be read beyond it.
  void Add(const char* start, const char* end, const char* limit) {
    const size_t size = static_cast<size_t>(end - start);
    uint64_t word = size * kOdd;
#if defined(__SSE2__)
    // Most words fit one step of 16 bytes: their bytes kept by a mask.
    if (size > 0 && size <= 16 && limit - start >= 16) {
      const __m128i bytes =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(start)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes + 16 - size)));
      uint64_t halves[2];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), bytes);
      word = Mix(word ^ halves[0]) + halves[1] * kOther;
      state_ += Mix(word ^ (++count_ * kPlace));
      return;
    }
#endif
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
      word = Mix(word ^ halves[0]) + halves[1] * kOther;
    }
    state_ += Mix(word ^ (++count_ * kPlace));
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

// The names of a body, in order, hashed one after another.
class NameHashes {
 public:
  void Add(const char* start, const char* end, const char* limit) {
    StreamHash name;
    name.Add(start, static_cast<size_t>(end - start), limit);
    hash_ = (hash_ ^ name.Finish()) * 0x9E3779B97F4A7C15ull;
    hash_ ^= hash_ >> 31;
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0x13198A2E03707344ull;
};

// What a mark at `at` stands for: the end of the bytes that count as a blank
// (a non-breaking space, a code, a name: the poster's own words leave all of
// them out), or nullptr when the byte begins none of them. A name goes to
// names.
inline __attribute__((always_inline)) const char* BlankSpanOfMark(const char* at, const char* end,
                                                                  NameHashes& names) {
  switch (*at) {
    case '[':
      return MarkAt(at, end, "[[") ? SpanEnd(at, end, kCodeOpen.size(), kCodeClose) : nullptr;
    case '&':
      if (MarkAt(at, end, "&nbsp;")) return at + kNbsp.size();
      if (MarkAt(at, end, "&lt;&lt;")) {
        const char* close = SpanEnd(at, end, kNameOpen.size(), kNameClose);
        if (close) names.Add(at + kNameOpen.size(), close - kNameClose.size(), end);
        return close;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// Walks the body 16 bytes at a time: the marks of a block turn their bytes
// into blanks (a span may reach into later blocks), then the words of the
// block are read off its blank bits; a word may go on into the next block.
// The body's last bytes are read from a padded copy, so that every block has
// its 19 bytes.
void HashBody(std::string_view body, PosterFeatures& features) {
  const char* const end = body.data() + body.size();
  WordHash words;
  NameHashes names;
  const char* blankUntil = body.data();  // bytes before this count as blanks
  const char* wordStart = nullptr;       // of a word that goes on, if any
  uint32_t brCarry = 0;
  char tail[16 + 3 + 13] = {};
  for (const char* block = body.data(); block < end; block += 16) {
    if (blankUntil - block >= 16) {
      if (wordStart) words.Add(wordStart, block, end);
      wordStart = nullptr;
      brCarry = 0;
      block = blankUntil - 16;
      continue;
    }
    const int size = static_cast<int>(std::min<ptrdiff_t>(end - block, 16));
    const char* bytes = block;
    if (end - block < 19) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, block, static_cast<size_t>(end - block));
      bytes = tail;
    }
    BlockBits bits = BitsOf(bytes, brCarry);
    const uint32_t inBody = BitRange(0, size);
    bits.marks &= inBody;
    if (blankUntil > block) {
      const uint32_t covered = BitRange(0, blankUntil - block);
      bits.blanks |= covered;
      bits.marks &= ~covered;
    }
    while (bits.marks) {
      const int at = __builtin_ctz(bits.marks);
      bits.marks &= bits.marks - 1;
      const char* spanEnd = BlankSpanOfMark(block + at, end, names);
      if (!spanEnd) continue;
      blankUntil = spanEnd;
      const uint32_t covered = BitRange(at, std::min<ptrdiff_t>(spanEnd - block, size));
      bits.blanks |= covered;
      bits.marks &= ~covered;
    }
    // A word starts at text after a blank and ends at the first blank after
    // it; the byte before the block counts as text when a word goes on. The
    // block's starts and ends then pair off in order, with no branch per word.
    const uint32_t text = ~bits.blanks & inBody;
    const uint32_t textBefore = text << 1 | (wordStart ? 1u : 0u);
    uint32_t starts = text & ~textBefore;
    uint32_t ends = bits.blanks & textBefore & inBody;
    if (wordStart && ends) {
      words.Add(wordStart, block + __builtin_ctz(ends), end);
      ends &= ends - 1;
      wordStart = nullptr;
    }
    for (; ends; ends &= ends - 1, starts &= starts - 1) {
      words.Add(block + __builtin_ctz(starts), block + __builtin_ctz(ends), end);
    }
    if (starts) wordStart = block + __builtin_ctz(starts);
  }
  if (wordStart) words.Add(wordStart, end, end);
  features.wordsHash = words.Finish();
  const uint64_t x = (features.wordsHash ^ names.Value()) * 0x9E3779B97F4A7C15ull;
  features.bodyHash = x ^ (x >> 29);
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
  HashBody(parts.body, features);
  if (postTime.wHour < 24 && postTime.wMinute < 60 && postTime.wSecond < 60) {
    features.secondOfDay = postTime.wHour * 3600 + postTime.wMinute * 60 + postTime.wSecond;
  }
  return features;
}
