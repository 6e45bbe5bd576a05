// The ASCII marks of a post line on a thread page: the post and body tags, the
// code brackets and the name brackets as the board escapes them. The parser and
// the near-miss finder read the same line with the same marks.
#pragma once

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace post_line {

inline constexpr std::string_view kPostMark = "<dt>";
inline constexpr std::string_view kBodyMark = "<dd>";
inline constexpr std::string_view kCodeOpen = "[[";
inline constexpr std::string_view kCodeClose = "]]";
inline constexpr std::string_view kNameOpen = "&lt;&lt;";
inline constexpr std::string_view kNameClose = "&gt;&gt;";
inline constexpr std::string_view kLineBreak = "<br>";

// Where mark (two bytes or more) first occurs in text at or after from, as
// text.find(mark, from) gives it. Sixteen places are tried at once by the
// mark's first and last bytes, so that a byte which merely begins the mark
// (the "&" of every escape, for a name's brackets) costs no call of its own.
inline size_t FindMark(std::string_view text, size_t from, std::string_view mark) {
#if defined(__SSE2__)
  const size_t n = mark.size();
  if (n >= 2 && from <= text.size() && text.size() - from >= n + 15) {
    const char* const bytes = text.data();
    const size_t lastStart = text.size() - n;  // the last place the mark may begin
    const __m128i first = _mm_set1_epi8(mark[0]);
    const __m128i last = _mm_set1_epi8(mark[n - 1]);
    for (; from + 15 <= lastStart; from += 16) {
      const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
      const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from + n - 1));
      unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
      for (; candidates != 0; candidates &= candidates - 1) {
        const size_t at = from + static_cast<size_t>(__builtin_ctz(candidates));
        if (std::memcmp(bytes + at + 1, mark.data() + 1, n - 2) == 0) return at;
      }
    }
  }
#endif
  return text.find(mark, from);
}

}  // namespace post_line
