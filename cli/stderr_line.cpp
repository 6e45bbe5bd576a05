#include "cli/stderr_line.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "board/escaped_text.h"

void PrintStderrLine(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  std::string_view line(text.data(), static_cast<size_t>(length));
  const bool ended = line.ends_with('\n');
  if (ended) line.remove_suffix(1);
  std::string shown = EscapeControlBytes(line);
  if (ended) shown += '\n';
  // Through std::cerr, which stays in step with stdio's stderr, so that a
  // caller that redirects std::cerr (the command line's fuzz target) silences
  // these lines too.
  std::cerr.write(shown.data(), static_cast<std::streamsize>(shown.size()));
}
