// The text of a terminal that bytes are written to: backspace moves the
// cursor one column left (not past the line start), carriage return moves it
// to the line start, line feed starts a new line; every other byte replaces
// the one under the cursor or extends the line. Plain data, no windowing.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

class TerminalText {
 public:
  // Keeps at most maxLines lines; the oldest go first.
  explicit TerminalText(size_t maxLines = 10000) : maxLines_(maxLines) {}

  void Write(std::string_view bytes);

  const std::deque<std::string>& lines() const { return lines_; }
  // Lines joined with "\n" (no line end after the last).
  std::string Text() const;
  // Index of the first line changed since the last ClearChanged; lines() size
  // when none. Lines dropped from the front count as a change of everything.
  size_t firstChangedLine() const { return firstChanged_; }
  bool everythingChanged() const { return everythingChanged_; }
  void ClearChanged();

 private:
  void MarkChanged(size_t line);

  size_t maxLines_;
  std::deque<std::string> lines_{std::string()};
  size_t column_ = 0;
  size_t firstChanged_ = 0;
  bool everythingChanged_ = true;
};
