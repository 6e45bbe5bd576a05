// Reading UTF-8, written once for every room that looks at its characters.
//
// A sequence is judged by its shape alone: a lead byte that says its length
// (one to four bytes) and that many continuation bytes. Overlong forms and
// surrogates are not told apart; the callers only need whole characters.
#pragma once

#include <cstddef>
#include <string_view>

struct Utf8Char {
  char32_t codePoint = 0;
  // Bytes the character takes; 0 when the text does not start with a whole
  // sequence (a byte that starts none, or a sequence cut off or broken).
  size_t length = 0;
};

// The character at the front of text (which is not empty).
Utf8Char FirstUtf8Char(std::string_view text);

// Whether text is whole UTF-8 sequences from end to end.
bool IsUtf8(std::string_view text);
