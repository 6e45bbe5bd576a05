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
  // Since the last ClearChanged: the index of the first line changed (lines()
  // size when none; 0 when the changed line has been dropped since), and how
  // many lines were dropped from the front. A view that showed the lines as
  // they were then drops as many of its first lines and replaces the rest
  // from firstChangedLine on.
  size_t firstChangedLine() const { return firstChanged_; }
  size_t droppedLines() const { return dropped_; }
  void ClearChanged();

 private:
  void MarkChanged(size_t line);

  size_t maxLines_;
  std::deque<std::string> lines_{std::string()};
  size_t column_ = 0;
  size_t firstChanged_ = 0;
  size_t dropped_ = 0;
};
