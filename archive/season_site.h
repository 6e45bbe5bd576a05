// The season's site: static UTF-8 HTML pages with no script, drawn from a
// SeasonHistory.
//
//   index.html        the days (counters, leader, final or not), the names
//                     that may be one character, and the first page of the
//                     table of every name across the days (votes, share of
//                     the day's valid votes, rank in the day's table)
//   table-N.html      the further pages of that table, N from 2
//   names/NAME.html   one page per character: an inline SVG chart of its
//                     votes and share per day and one of its rank per day,
//                     and its days in a table
//
// The table is ordered by total votes and cut into pages of at most
// kSitePageBudgetBytes, so that a long season stays quick to open. Each
// character's page keeps its file name while the season grows (it comes from
// the character's shown name, not its place).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "archive/season_history.h"

inline constexpr size_t kSitePageBudgetBytes = 250 * 1024;

// Hands every page to write (its path under the site's folder, "names/" for
// the characters' pages, and its bytes); stops at the first page that write
// refuses (false).
bool DrawSeasonSite(
    const SeasonHistory& history,
    const std::function<bool(const std::string& path, const std::string& html)>& write);
