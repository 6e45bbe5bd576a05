// The archive's tables, and the steps that bring an archive of an older schema
// up to the current one (kArchiveSchemaVersion in archive/season_archive.h).
// The schema version is the file's PRAGMA user_version; its application_id
// tells a season archive from other SQLite files.
#pragma once

// The same number as in kCreateArchiveSql (an archive that is created and
// then refused on opening would show a difference at once).
inline constexpr int kArchiveApplicationId = 0x566c6d61;  // "Vlma", 1449946465

// The statements that make an empty database an archive of the current
// schema, user_version and application_id included. Run in one transaction.
extern const char* const kCreateArchiveSql;

// The statements that bring an archive of schema `version` to version + 1,
// user_version included; nullptr when there is no such step. Run in one
// transaction.
const char* MigrationFrom(int version);
