// Text from outside (a page, a server's answer, a command line) as it may be
// shown on a terminal: every control byte (below 0x20, and 0x7F) written as
// "\x1b" and so on, since raw on a terminal such bytes would move the cursor,
// change colours or ring the bell. Every other byte stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest text one byte is shown as.
inline constexpr size_t kMaxShownByteChars = 4;

// Writes what byte is shown as to out (1 or kMaxShownByteChars chars) and
// returns how many chars that is.
size_t ShowByte(char byte, char* out);

// text as shown.
std::string EscapeControlBytes(std::string_view text);
