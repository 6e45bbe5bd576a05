#include "board/post_line_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build code for AVX2 beside the plain build's, the
// scan takes it on the processors that have it.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELMORA_SCAN_AVX2 1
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

// Each byte kind of 16 bytes as one bit a byte, placed at `shift`.
#if defined(__SSE2__)
inline __attribute__((always_inline)) void AddBits16(__m128i b, int shift, ByteBits& bits) {
  const auto mask = [&](char c) {
    return static_cast<uint64_t>(
               static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(c)))))
           << shift;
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
  bits.blank |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(blank))) << shift;
}

inline __attribute__((always_inline)) ByteBits BitsOf(const char* bytes) {
  ByteBits bits;
  for (int step = 0; step < 4; ++step) {
    AddBits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * step)), 16 * step,
              bits);
  }
  return bits;
}
#else
inline ByteBits BitsOf(const char* bytes) {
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

#if defined(VELMORA_SCAN_AVX2)
// The blank bytes (space, tab, line feed, carriage return) differ in their
// low four bits, so each stands in this table at its low four bits; a byte is
// blank exactly when the table gives it back at its low four bits. No other
// byte matches: a table entry that holds no blank is 0xFF, which no byte
// below 0x80 is, and a byte of 0x80 or more is given 0 by the shuffle. The
// shuffle looks up each 16 bytes in their own 16 of the table, so the table
// is repeated for each 16 of the widest read.
constexpr std::array<char, kWordBytes> kBlankAtLowBits = [] {
  std::array<char, kWordBytes> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    const size_t low = i % 16;
    table[i] = low == ' ' % 16 ? ' '
               : low == '\t'   ? '\t'
               : low == '\n'   ? '\n'
               : low == '\r'   ? '\r'
                               : '\xFF';
  }
  return table;
}();

// The same with 32 bytes a step, where the processor has AVX2.
__attribute__((target("avx2"))) inline ByteBits BitsOfAvx2(const char* bytes) {
  ByteBits bits;
  for (int step = 0; step < 2; ++step) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * step));
    const int shift = 32 * step;
    const auto mask = [&](char c) __attribute__((target("avx2"))) {
      return static_cast<uint64_t>(static_cast<uint32_t>(
                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(c)))))
             << shift;
    };
    bits.openBracket |= mask('[');
    bits.closeBracket |= mask(']');
    bits.dash |= mask('-');
    bits.ampersand |= mask('&');
    bits.lessThan |= mask('<');
    bits.sjisLead |= mask('\x81');
    const __m256i blankTable =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kBlankAtLowBits.data()));
    const __m256i blank = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(blankTable, b), b);
    bits.blank |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(blank)))
                  << shift;
  }
  return bits;
}
#endif

// The bytes of a word near the line's end: the avail bytes from bytes lie in
// the line, and a read past them gives zero bytes, which no mark holds.
struct TailBytes {
  const char* bytes;
  size_t avail;
  uint64_t Load64(size_t at) const {
    return avail >= at + 8 ? ::Load64(bytes + at) : Assembled(at, 8);
  }
  uint32_t Load32(size_t at) const {
    return avail >= at + 4 ? ::Load32(bytes + at) : static_cast<uint32_t>(Assembled(at, 4));
  }
  // The n bytes from at, little-endian, those past avail zero: put together
  // in a register, for a copy through memory would stall the load after it.
  uint64_t Assembled(size_t at, size_t n) const {
    uint64_t value = 0;
    for (size_t i = at; i < avail && i < at + n; ++i) {
      value |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i - at));
    }
    return value;
  }
  char operator[](size_t at) const { return at < avail ? bytes[at] : '\0'; }
};
// The bytes of a word with the kReach after it in the line.
struct WholeBytes {
  const char* bytes;
  uint64_t Load64(size_t at) const { return ::Load64(bytes + at); }
  uint32_t Load32(size_t at) const { return ::Load32(bytes + at); }
  char operator[](size_t at) const { return bytes[at]; }
};

// The marks of one word of the line from the kinds of its bytes.
template <typename Bytes>
inline __attribute__((always_inline)) void MarksOf(const ByteBits& found, const Bytes& bytes,
                                                   uint64_t* marks) {
  using Mark = PostLineScan::Mark;
  const char next = bytes[kWordBytes];
  const uint64_t nextOpen = static_cast<uint64_t>(next == '[') << 63;
  const uint64_t nextClose = static_cast<uint64_t>(next == ']') << 63;
  marks[Mark::kCodeOpen] = found.openBracket & (found.openBracket >> 1 | nextOpen);
  marks[Mark::kCodeClose] = found.closeBracket & (found.closeBracket >> 1 | nextClose);
  marks[Mark::kDash] = found.dash;
  marks[Mark::kBlank] = found.blank;
  uint64_t nameOpen = 0, nameClose = 0, nbsp = 0;
  for (uint64_t lead = found.ampersand; lead != 0; lead &= lead - 1) {
    const int at = __builtin_ctzll(lead);
    const uint64_t eight = bytes.Load64(static_cast<size_t>(at));
    const uint64_t bit = uint64_t{1} << at;
    if (eight == kNameOpenBytes) nameOpen |= bit;
    if (eight == kNameCloseBytes) nameClose |= bit;
    if ((eight & kSixBytes) == kNbspBytes) nbsp |= bit;
  }
  marks[Mark::kNameOpen] = nameOpen;
  marks[Mark::kNameClose] = nameClose;
  marks[Mark::kNbsp] = nbsp;
  uint64_t lineBreak = 0, bodyMark = 0;
  for (uint64_t lead = found.lessThan; lead != 0; lead &= lead - 1) {
    const int at = __builtin_ctzll(lead);
    const uint32_t four = bytes.Load32(static_cast<size_t>(at));
    const uint64_t bit = uint64_t{1} << at;
    if (four == kLineBreakBytes) lineBreak |= bit;
    if (four == kBodyMarkBytes) bodyMark |= bit;
  }
  marks[Mark::kLineBreak] = lineBreak;
  marks[Mark::kBodyMark] = bodyMark;
  uint64_t atSign = 0, colon = 0;
  for (uint64_t lead = found.sjisLead; lead != 0; lead &= lead - 1) {
    const int at = __builtin_ctzll(lead);
    const uint64_t bit = uint64_t{1} << at;
    const char second = bytes[static_cast<size_t>(at) + 1];
    if (second == '\x97') atSign |= bit;
    if (second == '\x46') colon |= bit;
  }
  marks[Mark::kAtSign] = atSign;
  marks[Mark::kColon] = colon;
}

// The kinds of the bytes of a word that the line ends in (fewer than 64 of
// its bytes lie in the line): read from the line's last 64 bytes and moved
// down to the word's places, so that nothing past the line is read; a line
// shorter than 64 bytes is read from a padded copy.
template <ByteBits (*kBitsOf)(const char*)>
inline __attribute__((always_inline)) ByteBits LastBitsOf(std::string_view line, size_t at) {
  const size_t inLine = line.size() - at;
  if (inLine >= kWordBytes) return kBitsOf(line.data() + at);
  if (line.size() < kWordBytes) {
    char padded[kWordBytes] = {};
    std::memcpy(padded, line.data() + at, inLine);
    return kBitsOf(padded);
  }
  ByteBits bits = kBitsOf(line.data() + line.size() - kWordBytes);
  const int down = static_cast<int>(kWordBytes - inLine);
  for (uint64_t* kind : {&bits.openBracket, &bits.closeBracket, &bits.dash, &bits.ampersand,
                         &bits.lessThan, &bits.sjisLead, &bits.blank}) {
    *kind >>= down;
  }
  return bits;
}

// Fills bits (PostLineScan::kMarkCount words for each 64 bytes) for the
// line's words.
template <ByteBits (*kBitsOf)(const char*)>
inline __attribute__((always_inline)) void ScanLine(std::string_view line, uint64_t* bits) {
  const char* const data = line.data();
  const size_t size = line.size();
  const size_t words = (size + kWordBytes - 1) / kWordBytes;
  size_t word = 0;
  for (; word < words && size - word * kWordBytes >= kWordBytes + kReach; ++word) {
    const char* const bytes = data + word * kWordBytes;
    MarksOf(kBitsOf(bytes), WholeBytes{bytes}, bits + word * PostLineScan::kMarkCount);
  }
  for (; word < words; ++word) {
    const size_t at = word * kWordBytes;
    MarksOf(LastBitsOf<kBitsOf>(line, at), TailBytes{data + at, size - at},
            bits + word * PostLineScan::kMarkCount);
  }
}

void ScanLineSse2(std::string_view line, uint64_t* bits) {
  ScanLine<BitsOf>(line, bits);
}

#if defined(VELMORA_SCAN_AVX2)
__attribute__((target("avx2"))) void ScanLineAvx2(std::string_view line, uint64_t* bits) {
  ScanLine<BitsOfAvx2>(line, bits);
}
#endif

#if defined(VELMORA_SCAN_AVX2)
#define VELMORA_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline
// Two differences joined: zero bytes where both are zero.
VELMORA_AVX512 __m512i Either(__m512i a, __m512i b) {
  return _mm512_or_si512(a, b);
}
// One bit for each zero byte of difference: where a mark begins.
VELMORA_AVX512 uint64_t Begins(__m512i difference) {
  return static_cast<uint64_t>(_mm512_testn_epi8_mask(difference, difference));
}
#undef VELMORA_AVX512

// With AVX-512BW each mark of 64 bytes is found at once, from the line
// compared with each of the mark's bytes at that byte's offset: no candidate
// is confirmed one by one, so no branch depends on the text. The reads near
// the line's end are masked loads, which read nothing past the line; the
// missing bytes read as zero, which no mark holds.
__attribute__((target("avx512f,avx512bw"))) void ScanLineAvx512(std::string_view line,
                                                                uint64_t* bits) {
  using Mark = PostLineScan::Mark;
  const char* const data = line.data();
  const size_t size = line.size();
  const __m512i blankTable = _mm512_loadu_si512(kBlankAtLowBits.data());
  for (size_t at = 0; at < size; at += kWordBytes, bits += PostLineScan::kMarkCount) {
    const size_t avail = size - at;
    __m512i from[kReach];  // the bytes from at + offset, for each offset of a mark's byte
    for (size_t offset = 0; offset < kReach; ++offset) {
      const char* const bytes = data + at + offset;
      if (avail >= offset + kWordBytes) {
        from[offset] = _mm512_loadu_si512(bytes);
      } else {
        const size_t inLine = avail > offset ? avail - offset : 0;
        const __mmask64 keep = inLine >= 64 ? ~uint64_t{0} : (uint64_t{1} << inLine) - 1;
        from[offset] = _mm512_maskz_loadu_epi8(keep, bytes);
      }
    }
    // A mark's bytes differ from the line's at each of its offsets by zero
    // bytes exactly where it begins: the differences are joined in a tree,
    // so that no compare waits for another.
    const auto differs = [&](size_t offset, char c) __attribute__((target("avx512f,avx512bw"))) {
      return _mm512_xor_si512(from[offset], _mm512_set1_epi8(c));
    };
    const __m512i ampersand = differs(0, '&');
    const __m512i tag = Either(differs(0, '<'), differs(3, '>'));
    const __m512i sjisLead = differs(0, '\x81');
    // "&?t;&?t;" for both kinds of name brackets.
    const __m512i brackets =
        Either(Either(Either(ampersand, differs(2, 't')), Either(differs(3, ';'), differs(4, '&'))),
               Either(differs(6, 't'), differs(7, ';')));
    bits[Mark::kCodeOpen] = Begins(Either(differs(0, '['), differs(1, '[')));
    bits[Mark::kCodeClose] = Begins(Either(differs(0, ']'), differs(1, ']')));
    bits[Mark::kDash] = Begins(differs(0, '-'));
    bits[Mark::kBlank] = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(blankTable, from[0]), from[0]);
    bits[Mark::kNameOpen] = Begins(Either(brackets, Either(differs(1, 'l'), differs(5, 'l'))));
    bits[Mark::kNameClose] = Begins(Either(brackets, Either(differs(1, 'g'), differs(5, 'g'))));
    bits[Mark::kNbsp] = Begins(
        Either(Either(Either(ampersand, differs(1, 'n')), Either(differs(2, 'b'), differs(3, 's'))),
               Either(differs(4, 'p'), differs(5, ';'))));
    bits[Mark::kLineBreak] = Begins(Either(tag, Either(differs(1, 'b'), differs(2, 'r'))));
    bits[Mark::kBodyMark] = Begins(Either(tag, Either(differs(1, 'd'), differs(2, 'd'))));
    bits[Mark::kAtSign] = Begins(Either(sjisLead, differs(1, '\x97')));
    bits[Mark::kColon] = Begins(Either(sjisLead, differs(1, '\x46')));
  }
}
#endif

}  // namespace

bool PostLineScan::CanScanWith(Width width) {
#if defined(VELMORA_SCAN_AVX2)
  static const bool avx512 = __builtin_cpu_supports("avx512bw");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (width == Width::kAvx512) return avx512;
  if (width == Width::kAvx2) return avx2;
#endif
  return width == Width::kNarrow;
}

void PostLineScan::Scan(std::string_view line) {
  static const Width widest = CanScanWith(Width::kAvx512) ? Width::kAvx512
                              : CanScanWith(Width::kAvx2) ? Width::kAvx2
                                                          : Width::kNarrow;
  ScanWith(line, widest);
}

void PostLineScan::ScanWith(std::string_view line, Width width) {
  line_ = line;
  const size_t words = Words();
  if (bits_.size() < words * kMarkCount) bits_.resize(words * kMarkCount);
#if defined(VELMORA_SCAN_AVX2)
  if (width == Width::kAvx512) {
    ScanLineAvx512(line, bits_.data());
    return;
  }
  if (width == Width::kAvx2) {
    ScanLineAvx2(line, bits_.data());
    return;
  }
#endif
  (void)width;
  ScanLineSse2(line, bits_.data());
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
