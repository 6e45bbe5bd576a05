// The whole archive for other tools: one UTF-8 JSON document or UTF-8 CSV rows
// (their fields are described in README.md), and a new archive built from such
// a JSON document. Export, import and export again give equal files: the JSON
// carries every name's and title's Shift_JIS bytes in hexadecimal beside its
// text, and the import reads the bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>

#include "archive/season_archive.h"

// Write every count of archive to out, which stays open, in the order they
// were recorded. False when the archive could not be read (*readError says
// why) or a write failed (*readError left empty; errno tells).
bool WriteArchiveJson(std::FILE* out, SeasonArchive& archive, std::string* readError);
bool WriteArchiveCsv(std::FILE* out, SeasonArchive& archive, std::string* readError);

// Records every count of the JSON document read from in into archive, in the
// document's order; *imported counts them. Stops at the first fault: *error
// says which count (by its place in the document) and what is wrong with it.
// The counts recorded before then stay: the caller builds the archive in a
// file of its own and drops it on failure.
bool ImportArchiveJson(std::istream& in, SeasonArchive& archive, int64_t* imported,
                       std::string* error);
