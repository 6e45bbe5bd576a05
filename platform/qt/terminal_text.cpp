/*
 * Keeps written bytes as lines the way a terminal would, noting the lowest changed line and the
 * number of old lines dropped since the last ClearChanged.
 */
#include "platform/qt/terminal_text.h"

#include <algorithm>

void TerminalText::MarkChanged(size_t line) {
  firstChanged_ = std::min(firstChanged_, line);
}

void TerminalText::Write(std::string_view bytes) {
  for (char c : bytes) {
    const size_t last = lines_.size() - 1;
    std::string& line = lines_.back();
    switch (c) {
      case '\b':
        // Moves without erasing; the next byte overwrites, so "ab\bc" leaves "ac".
        if (column_ > 0) --column_;
        break;
      case '\r':
        column_ = 0;
        break;
      case '\n':
        lines_.emplace_back();
        column_ = 0;
        MarkChanged(last + 1);
        if (lines_.size() > maxLines_) {
          lines_.pop_front();
          ++dropped_;
          // Dropping the top line moves the others up by one index.
          if (firstChanged_ > 0) --firstChanged_;
        }
        break;
      default:
        if (column_ < line.size()) {
          line[column_] = c;
        } else {
          line.push_back(c);
        }
        ++column_;
        MarkChanged(last);
        break;
    }
  }
}

std::string TerminalText::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) text += '\n';
    text += lines_[i];
  }
  return text;
}

void TerminalText::ClearChanged() {
  // One past the last line means that nothing has changed.
  firstChanged_ = lines_.size();
  dropped_ = 0;
}
