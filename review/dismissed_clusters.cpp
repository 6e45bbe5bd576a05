/*
 * Turns the text of a dismissal list into a set of ids, then finds which of those ids match no key
 * of a count's clusters. Ids gather in a local set that is handed over only once the whole text
 * has passed, so a refusal leaves the caller's set alone. Matching is byte for byte; case and
 * prefix are loosened only to suggest a near key.
 */
#include "review/dismissed_clusters.h"

#include <algorithm>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kAnchorPrefix = "cluster-";

// Folds only A to Z; other bytes, those of UTF-8 letters among them, must be equal as they stand.
bool EqualButForCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool ParseDismissedClusters(std::string_view text, std::set<std::string>* ids, std::string* error) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Looked for in the whole text before any line is split, so a NUL is reported even when an
  // earlier line is too long. The line is one more than the line ends before it.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    *error = "it holds a NUL byte (line " +
             std::to_string(std::count(text.begin(), text.begin() + nul, '\n') + 1) +
             "), so it is no list of cluster ids";
    return false;
  }
  std::set<std::string> read;
  for (size_t number = 1; !text.empty(); ++number) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a line end. npos + 1 wraps to 0, so without this case the same text
    // would be read again forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Taken off before the length is checked, so 200 bytes and a CRLF still pass.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kLongestDismissLine) {
      *error = "line " + std::to_string(number) + " is " + std::to_string(line.size()) +
               " bytes long (at most " + std::to_string(kLongestDismissLine) +
               " are taken), so it is no list of cluster ids";
      return false;
    }
    // Cut after the length check: a comment counts towards the line's length.
    line = line.substr(0, line.find('#'));
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    read.emplace(line.substr(first, last - first + 1));
  }
  *ids = std::move(read);
  return true;
}

std::vector<UnmatchedDismissal> UnmatchedDismissals(const std::set<std::string>& dismissed,
                                                    const std::vector<ReviewCluster>& clusters) {
  // Views into the clusters' own keys, in byte order, so of several near keys the first in that
  // order is named.
  std::set<std::string_view> keys;
  for (const ReviewCluster& cluster : clusters)
    keys.insert(cluster.keys.begin(), cluster.keys.end());
  std::vector<UnmatchedDismissal> unmatched;
  for (const std::string& id : dismissed) {
    if (keys.count(id)) continue;
    UnmatchedDismissal entry{id, ""};
    // The exact match above used the whole id; only the near match drops the prefix, and only
    // once.
    std::string_view bare = id;
    if (bare.starts_with(kAnchorPrefix)) bare.remove_prefix(kAnchorPrefix.size());
    for (const std::string_view key : keys) {
      if (EqualButForCase(bare, key)) {
        entry.nearKey = key;
        break;
      }
    }
    unmatched.push_back(std::move(entry));
  }
  return unmatched;
}
