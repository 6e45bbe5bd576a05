#include "cli/stderr_line.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "board/escaped_text.h"

namespace {

// Writes text to std::cerr (which stays in step with stdio's stderr, so that a
// caller that redirects std::cerr, as the command line's fuzz target does,
// silences these lines too), each byte as ShowByte shows it. Built in a buffer
// on the stack: a line that says memory ran out must not need any.
void WriteEscaped(std::string_view text, bool endLine) {
  char shown[1024];
  size_t used = 0;
  const auto flush = [&] {
    std::cerr.write(shown, static_cast<std::streamsize>(used));
    used = 0;
  };
  for (const char c : text) {
    if (used + kMaxShownByteChars > sizeof shown) flush();
    used += ShowByte(c, shown + used);
  }
  if (endLine) shown[used++] = '\n';  // room left by the flush above
  flush();
}

}  // namespace

void PrintStderrLine(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  char onStack[2048];
  const int length = std::vsnprintf(onStack, sizeof onStack, format, args);
  va_end(args);
  std::string onHeap;
  std::string_view line;
  if (length >= 0 && static_cast<size_t>(length) < sizeof onStack) {
    line = std::string_view(onStack, static_cast<size_t>(length));
  } else if (length >= 0) {
    try {
      onHeap.resize(static_cast<size_t>(length));
      std::vsnprintf(onHeap.data(), onHeap.size() + 1, format, again);
      line = onHeap;
    } catch (...) {
      line = std::string_view(onStack, sizeof onStack - 1);  // cut, but said
    }
  }
  va_end(again);
  const bool ended = line.ends_with('\n');
  if (ended) line.remove_suffix(1);
  // One line stays whole beside the worker's lines even when written in pieces.
  flockfile(stderr);
  WriteEscaped(line, ended);
  funlockfile(stderr);
}
