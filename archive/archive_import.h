// A new archive built from an export (velmora-archive --import): the JSON
// document WriteArchiveJson writes (archive/archive_export.h), of this
// schema or an older one.
//
// The document is read as a stream, one count at a time: each count is
// checked and recorded as soon as it is read, then dropped, so that memory
// holds one count, whatever the size of the file. A count must make sense
// as a count, not only as JSON: no negative vote or counter, the counters
// adding up (totalVotes is the sum of the other four), no name with more
// votes than the count's valid votes, ranks from 1 within the count's names,
// tables among the count's own, each name once, names of 1 to kMostNameBytes
// bytes, at most kMostNamesPerCount names, dates that are calendar dates
// ("YYYY/MM/DD") and times as the export writes them ("YYYY/MM/DD
// HH:MM:SS"); a review only takes votes away from the official count. A text
// or number of more than kMostTokenBytes stops the reading where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "archive/season_archive.h"

// The bounds of one count, as the name list and the board keep them.
inline constexpr size_t kMostNameBytes = 255;
inline constexpr size_t kMostNamesPerCount = 65536;
inline constexpr size_t kMostTextBytes = 4096;    // titles, the board, thread addresses
inline constexpr size_t kMostTokenBytes = 65536;  // one JSON text or number as written

// Records every count of the JSON document read from in into archive, in the
// document's order, and gives its names the page numbers the document's
// "names" list gives them; *imported counts the counts. Stops at the first
// fault: *error says where (the line, the count and the field, as
// "line 120, count 3, names[17].votes: -5 is below 0") and what is wrong.
// What was recorded before then stays: the caller builds the archive in a
// file of its own and drops it on failure.
bool ImportArchiveJson(std::istream& in, SeasonArchive& archive, int64_t* imported,
                       std::string* error);

// Whether text is a calendar date "YYYY/MM/DD" (year from 0001), and a
// time "YYYY/MM/DD HH:MM:SS" of such a date.
bool IsCalendarDate(const std::string& text);
bool IsExportedTime(const std::string& text);
