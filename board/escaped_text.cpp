/*
 * Makes text printable byte by byte, with EscapeControlBytes joining what ShowByte writes for
 * each.
 */
#include "board/escaped_text.h"

size_t ShowByte(char byte, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Where char is signed, bytes from 0x80 up would otherwise compare as negative and be escaped.
  const auto value = static_cast<unsigned char>(byte);
  if (value >= 0x20 && value != 0x7F) {
    out[0] = byte;
    return 1;
  }
  out[0] = '\\';
  out[1] = 'x';
  out[2] = kDigits[value >> 4];
  out[3] = kDigits[value & 15];
  return kMaxShownByteChars;
}

std::string EscapeControlBytes(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  char one[kMaxShownByteChars];
  for (const char c : text) shown.append(one, ShowByte(c, one));
  return shown;
}
