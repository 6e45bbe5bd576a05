// Text from outside (a server's reason phrase, libcurl's account of what a
// server sent, an index entry) as our messages quote it: never longer than a
// line a person reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes of such text a message quotes.
inline constexpr size_t kMostQuotedBytes = 200;

// text whole when it has at most kMostQuotedBytes bytes, else its first
// kMostQuotedBytes bytes followed by "...". Control bytes are left to the
// line that prints it (EscapeControlBytes, board/escaped_text.h).
std::string QuotedText(std::string_view text);
