#include "board/post_line_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A word of the line is read with the 8 bytes after it, for the longest mark
// that may begin in its last byte.
constexpr size_t kWordBytes = 64;
constexpr size_t kReach = 8;

uint64_t Load64(const char* at) {
  uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
uint32_t Load32(const char* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
const uint64_t kNameOpenBytes = Load64("&lt;&lt;");
const uint64_t kNameCloseBytes = Load64("&gt;&gt;");
const uint64_t kNbspBytes = Load64("&nbsp;\0\0");
constexpr uint64_t kSixBytes = (uint64_t{1} << 48) - 1;
const uint32_t kLineBreakBytes = Load32("<br>");
const uint32_t kBodyMarkBytes = Load32("<dd>");

// The bytes of one word that may begin a mark, one bit each.
struct ByteBits {
  uint64_t openBracket = 0;
  uint64_t closeBracket = 0;
  uint64_t dash = 0;
  uint64_t ampersand = 0;
  uint64_t lessThan = 0;
  uint64_t sjisLead = 0;  // 0x81, which leads "＠" and "："
  uint64_t blank = 0;
};

#if defined(__SSE2__)
ByteBits BitsOf(const char* bytes) {
  ByteBits bits;
  for (int step = 0; step < 4; ++step) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * step));
    const auto mask = [&](char c) {
      return static_cast<uint64_t>(
                 static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(c)))))
             << (16 * step);
    };
    bits.openBracket |= mask('[');
    bits.closeBracket |= mask(']');
    bits.dash |= mask('-');
    bits.ampersand |= mask('&');
    bits.lessThan |= mask('<');
    bits.sjisLead |= mask('\x81');
    __m128i blank = _mm_cmpeq_epi8(b, _mm_set1_epi8(' '));
    blank = _mm_or_si128(blank, _mm_cmpeq_epi8(b, _mm_set1_epi8('\t')));
    blank = _mm_or_si128(blank, _mm_cmpeq_epi8(b, _mm_set1_epi8('\r')));
    blank = _mm_or_si128(blank, _mm_cmpeq_epi8(b, _mm_set1_epi8('\n')));
    bits.blank |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(blank)))
                  << (16 * step);
  }
  return bits;
}
#else
ByteBits BitsOf(const char* bytes) {
  ByteBits bits;
  for (size_t i = 0; i < kWordBytes; ++i) {
    const char c = bytes[i];
    const uint64_t bit = uint64_t{1} << i;
    if (c == '[') bits.openBracket |= bit;
    if (c == ']') bits.closeBracket |= bit;
    if (c == '-') bits.dash |= bit;
    if (c == '&') bits.ampersand |= bit;
    if (c == '<') bits.lessThan |= bit;
    if (c == '\x81') bits.sjisLead |= bit;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') bits.blank |= bit;
  }
  return bits;
}
#endif

}  // namespace

// bytes holds the word's 64 bytes and the kReach after them; past the line's
// end they are zero bytes, which no mark holds.
void PostLineScan::ScanWord(const char* bytes, size_t word, char next) {
  const ByteBits found = BitsOf(bytes);
  uint64_t* const marks = &bits_[word * kMarkCount];
  const uint64_t nextOpen = static_cast<uint64_t>(next == '[') << 63;
  const uint64_t nextClose = static_cast<uint64_t>(next == ']') << 63;
  marks[kCodeOpen] = found.openBracket & (found.openBracket >> 1 | nextOpen);
  marks[kCodeClose] = found.closeBracket & (found.closeBracket >> 1 | nextClose);
  marks[kDash] = found.dash;
  marks[kBlank] = found.blank;
  uint64_t nameOpen = 0, nameClose = 0, nbsp = 0;
  for (uint64_t lead = found.ampersand; lead != 0; lead &= lead - 1) {
    const int at = __builtin_ctzll(lead);
    const uint64_t eight = Load64(bytes + at);
    const uint64_t bit = uint64_t{1} << at;
    if (eight == kNameOpenBytes) nameOpen |= bit;
    if (eight == kNameCloseBytes) nameClose |= bit;
    if ((eight & kSixBytes) == kNbspBytes) nbsp |= bit;
  }
  marks[kNameOpen] = nameOpen;
  marks[kNameClose] = nameClose;
  marks[kNbsp] = nbsp;
  uint64_t lineBreak = 0, bodyMark = 0;
  for (uint64_t lead = found.lessThan; lead != 0; lead &= lead - 1) {
    const int at = __builtin_ctzll(lead);
    const uint32_t four = Load32(bytes + at);
    const uint64_t bit = uint64_t{1} << at;
    if (four == kLineBreakBytes) lineBreak |= bit;
    if (four == kBodyMarkBytes) bodyMark |= bit;
  }
  marks[kLineBreak] = lineBreak;
  marks[kBodyMark] = bodyMark;
  uint64_t atSign = 0, colon = 0;
  for (uint64_t lead = found.sjisLead; lead != 0; lead &= lead - 1) {
    const int at = __builtin_ctzll(lead);
    const uint64_t bit = uint64_t{1} << at;
    if (bytes[at + 1] == '\x97') atSign |= bit;
    if (bytes[at + 1] == '\x46') colon |= bit;
  }
  marks[kAtSign] = atSign;
  marks[kColon] = colon;
}

void PostLineScan::Scan(std::string_view line) {
  line_ = line;
  const size_t words = Words();
  if (bits_.size() < words * kMarkCount) bits_.resize(words * kMarkCount);
  const char* const data = line.data();
  const size_t size = line.size();
  size_t word = 0;
  for (; word < words && size - word * kWordBytes >= kWordBytes + kReach; ++word) {
    const char* const bytes = data + word * kWordBytes;
    ScanWord(bytes, word, bytes[kWordBytes]);
  }
  for (; word < words; ++word) {
    char padded[kWordBytes + kReach] = {};
    const size_t at = word * kWordBytes;
    std::memcpy(padded, data + at, std::min(size - at, sizeof padded));
    ScanWord(padded, word, padded[kWordBytes]);
  }
}

size_t PostLineScan::Last(Mark mark, size_t before) const {
  before = std::min(before, line_.size());
  if (before == 0) return kNone;
  size_t word = (before - 1) / 64;
  const size_t inWord = before - word * 64;  // 1 to 64 places of the word lie before
  uint64_t bits = Bits(mark, word) & (inWord == 64 ? ~uint64_t{0} : (uint64_t{1} << inWord) - 1);
  while (bits == 0) {
    if (word == 0) return kNone;
    bits = Bits(mark, --word);
  }
  return word * 64 + 63 - static_cast<size_t>(__builtin_clzll(bits));
}
