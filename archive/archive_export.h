// The whole archive for other tools: one UTF-8 JSON document or UTF-8 CSV rows
// (their fields are described in README.md). Each carries everything the
// archive holds: every count with its threads and review, and every name's
// page number; the JSON also every name's and title's Shift_JIS bytes in
// hexadecimal beside its text, so that an import of it (archive/archive_import.h)
// and an export again give an equal file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/season_archive.h"

// The export's "archive" field, which tells it from other JSON.
inline constexpr const char* kArchiveExportMark = "velmora season archive";

// Write every count of archive to out, which stays open, in the order they
// were recorded. False when the archive could not be read (*readError says
// why) or a write failed (*readError left empty; errno tells).
bool WriteArchiveJson(std::FILE* out, SeasonArchive& archive, std::string* readError);
bool WriteArchiveCsv(std::FILE* out, SeasonArchive& archive, std::string* readError);
