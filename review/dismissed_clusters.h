// The ids of clusters that organisers reviewed and found innocent, as a
// --dismiss file lists them, and the ids of such a list that name no cluster
// of a count. Pure functions over text and clusters: reading the file is the
// caller's.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "review/vote_review.h"

// The longest line a --dismiss file may hold, its line end not counted: an id
// is some 40 bytes, and a line with a comment beside it fits well within.
inline constexpr size_t kLongestDismissLine = 200;

// Reads the text of a --dismiss file: one id a line; a UTF-8 byte order mark
// at its start, text from "#" on, blanks and tabs at either end, and lines
// left empty are ignored; line ends may be LF or CRLF. Ids are kept as
// written, byte for byte (they are matched exactly, case and all). A text
// that holds a NUL byte or a line over kLongestDismissLine bytes is no such
// list: false, with *ids untouched and *error saying why in one phrase
// ("line 3 is 4100 bytes long ..."); true otherwise.
bool ParseDismissedClusters(std::string_view text, std::set<std::string>* ids, std::string* error);

// An id of the list that is none of the count's clusters' keys.
struct UnmatchedDismissal {
  std::string id;
  // A key of the count that the id spells in another case, or with the audit
  // page's anchor prefix "cluster-" before it; empty when none is that near.
  std::string nearKey;
};

// The ids of dismissed that match no key of clusters (ReviewCluster::keys),
// in the order of their bytes.
std::vector<UnmatchedDismissal> UnmatchedDismissals(const std::set<std::string>& dismissed,
                                                    const std::vector<ReviewCluster>& clusters);
