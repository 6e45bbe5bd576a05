/*
 * Shortens long text for messages; a cut one has 203 bytes.
 */
#include "board/quoted_text.h"

std::string QuotedText(std::string_view text) {
  if (text.size() <= kMostQuotedBytes) return std::string(text);
  std::string cut(text.substr(0, kMostQuotedBytes));
  cut += "...";
  return cut;
}
