// The ids of clusters that organisers reviewed and found innocent, as a
// --dismiss file lists them.
#pragma once

#include <set>
#include <string>
#include <string_view>

// One id a line; text from "#" on, blanks and tabs at either end, and lines
// left empty are ignored (line ends may be LF or CRLF).
std::set<std::string> ParseDismissedClusters(std::string_view text);
