/*
 * Cuts the text into lines through views, without copying, and stores just the trimmed ids in a
 * set, so repeated ids collapse and the order of the lines is lost.
 */
#include "review/dismissed_clusters.h"

std::set<std::string> ParseDismissedClusters(std::string_view text) {
  std::set<std::string> ids;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // When no newline is left, the rest becomes empty and the loop ends after this line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = line.substr(0, line.find('#'));
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    ids.emplace(line.substr(first, last - first + 1));
  }
  return ids;
}
