// The board's Shift_JIS text as UTF-8, for the pages and exports that are not
// the board's own format.
//
// The text is read as Windows' Shift_JIS (CP932), which keeps "\" and "~" as
// themselves and takes in the vendor characters the board's users type. A byte
// that starts no character, or a character cut off at the end, becomes U+FFFD
// and the conversion goes on after it, so every input gives some text. So does
// every control byte but tab, carriage return and line feed: a NUL or an ESC
// from the board never reaches a file, a terminal or a browser that shows one.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class SjisToUtf8 {
 public:
  SjisToUtf8();
  ~SjisToUtf8();
  SjisToUtf8(const SjisToUtf8&) = delete;
  SjisToUtf8& operator=(const SjisToUtf8&) = delete;

  // The UTF-8 text of sjis.
  std::string Convert(std::string_view sjis);
  // The same, appended to out.
  void AppendTo(std::string_view sjis, std::string& out);

 private:
  iconv_t cd_;
};

// Converts each distinct text once and keeps it: names and titles repeat
// across thousands of votes and every count of a season. The cache keeps its
// own copy of each text, so a text handed in may go away right after.
class SjisToUtf8Cache {
 public:
  // The UTF-8 text of the Shift_JIS bytes sjis, as SjisToUtf8 converts them;
  // valid while this object lives.
  const std::string& Of(std::string_view sjis);

 private:
  // Lets a view look up a kept text without copying it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  SjisToUtf8 converter_;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> converted_;
};

// Whether the text is its own UTF-8 as converted above: every byte ASCII, and
// none a control byte but tab, carriage return and line feed.
bool IsPlainAsciiText(std::string_view text);

// One-off conversion, for callers that convert little.
std::string SjisToUtf8Text(std::string_view sjis);
