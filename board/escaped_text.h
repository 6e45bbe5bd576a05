// Text from outside (a page, a server's answer, a command line) as it may be
// shown on a terminal.
#pragma once

#include <string>
#include <string_view>

// text with every control byte (below 0x20, and 0x7F) written as "\x1b" and so
// on: raw on a terminal, such bytes would move the cursor, change colours or
// ring the bell. Every other byte stays as it is.
std::string EscapeControlBytes(std::string_view text);
