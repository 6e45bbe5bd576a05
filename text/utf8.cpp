/*
 * Decodes one sequence at a time from its lead byte, and checks a whole text by stepping through
 * it by the lengths found. A length of 0 marks failure and ends the walk.
 */
#include "text/utf8.h"

Utf8Char FirstUtf8Char(std::string_view text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80         ? 1
                        : (lead >> 5) == 6  ? 2
                        : (lead >> 4) == 14 ? 3
                        : (lead >> 3) == 30 ? 4
                                            : 0;
  if (length == 0 || length > text.size()) return {};
  char32_t codePoint = length == 1   ? lead
                       : length == 2 ? lead & 0x1F
                       : length == 3 ? lead & 0x0F
                                     : lead & 0x07;
  // Each continuation byte adds six bits: for C3 A9, 3 shifted left by six and joined with 0x29
  // gives 0xE9.
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return {};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {codePoint, length};
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = FirstUtf8Char(text.substr(i)).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}
