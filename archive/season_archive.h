// The season archive: every count of a season in one SQLite file, which
// velmora-count and the desktop program add to and velmora-archive reads.
//
// A SeasonArchive owns one connection to its file and closes it when it goes.
// The file keeps a write-ahead log, so a reader never waits for a writer; a
// writer waits up to kBusyTimeoutMs for another writer to finish before it
// gives up and says so. Each count is recorded in one transaction that is
// synced to disk before Record returns: a process killed at any moment leaves
// either the whole count or none of it.
//
// Every operation reports failure by a false result (or nullptr) and a message
// for people in *error that names the file and says what is wrong. A
// SeasonArchive is used from one thread at a time; several processes may use
// one file at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archived_count.h"

struct sqlite3;

// The schema this program writes; files of an older schema are brought up to
// it when opened, files of a newer one are refused.
inline constexpr int kArchiveSchemaVersion = 3;
inline constexpr int kBusyTimeoutMs = 10000;

// What Record stored, for the line that tells people.
struct RecordedCount {
  int64_t id = 0;          // the count's number in the archive, 1 for the first
  int32_t countOfDay = 0;  // how many counts of its contest date the archive now holds
};

// One contest date of the archive, as velmora-archive --list shows it.
struct ArchivedDay {
  std::string contestDate;
  int32_t counts = 0;
  std::string latestCountedAt;  // the day's result is its latest count
  bool final = false;           // that count came after the voting window closed

  bool operator==(const ArchivedDay&) const = default;
};

// Why a damaged archive at path gets no more counts, with what SQLite found
// (detail) and what to do.
std::string DamagedArchiveText(const std::string& path, const std::string& detail);

class SeasonArchive {
 public:
  enum class Mode {
    kRecord,    // created when missing; needs write access
    kRead,      // must exist and hold an archive; read-only files are read
    kBuildNew,  // an empty file (0 bytes) made for a new archive, whose commits
                // are not synced: its builder syncs the file once it is whole
                // and then moves it into place (velmora-archive --import)
    kCheck,     // must exist; opened read-only and left exactly as it is (no
                // migration), for CheckIntegrity
  };

  // Opens path. A file of an older schema is migrated in one transaction
  // (kRead too, when the file is writable). Refused with a message: a file
  // that is no SQLite database, an SQLite database of another program, a
  // schema newer than kArchiveSchemaVersion, a read-only file for kRecord, a
  // missing file for kRead or kCheck, a file that is not empty for kBuildNew.
  // *damaged (when given) says whether SQLite found the file damaged.
  static std::unique_ptr<SeasonArchive> Open(const std::string& path, Mode mode, std::string* error,
                                             bool* damaged = nullptr);
  ~SeasonArchive();
  SeasonArchive(const SeasonArchive&) = delete;
  SeasonArchive& operator=(const SeasonArchive&) = delete;

  // Adds count as a new count (a recount of a day adds another), all of it or
  // nothing. *recorded (when given) says what was stored.
  bool Record(const ArchivedCount& count, RecordedCount* recorded, std::string* error);

  // The contest dates with counts, in date order.
  bool ListDays(std::vector<ArchivedDay>* days, std::string* error);
  // Every name of the archive with its page number (the name's id: given
  // when the name first came into the archive, never given again), by visit
  // in rising order of page; stops early (and returns true) when visit
  // returns false.
  bool ForEachName(const std::function<bool(int64_t page, const std::string& name)>& visit,
                   std::string* error);
  // The same as one map: each name's page number, by the name's bytes.
  bool NamePages(std::unordered_map<std::string, int64_t>* pages, std::string* error);
  // Adds names with the page numbers given, all or none (for an import that
  // carries the pages of the archive it came from). Refused with a message:
  // a page below 1, or a page or name the archive holds already.
  bool AddNames(const std::vector<std::pair<int64_t, std::string>>& names, std::string* error);

  // Calls visit with every count in the order they were recorded, one at a
  // time; stops early (and returns true) when visit returns false.
  bool ForEachCount(const std::function<bool(const ArchivedCount&)>& visit, std::string* error);
  // The same for each day's result (its latest count), in date order.
  bool ForEachDayResult(const std::function<bool(const ArchivedCount&)>& visit, std::string* error);
  // The same for the results of the given contest dates only (a redraw that
  // keeps the other days from before).
  bool ForEachDayResultOf(const std::vector<std::string>& dates,
                          const std::function<bool(const ArchivedCount&)>& visit,
                          std::string* error);

  // Runs SQLite's integrity check over the whole file. True when the check
  // ran: then *findings lists the problems found (the first 20), and is empty
  // when the file is whole. False with *error when the file cannot be read.
  bool CheckIntegrity(std::vector<std::string>* findings, std::string* error);

  // Whether a failure of this archive was SQLite finding the file damaged
  // (SQLITE_CORRUPT, or SQLITE_NOTADB for a file that starts as an SQLite
  // database): such a file is not to be written again.
  bool Damaged() const { return damaged_; }

  const std::string& path() const { return path_; }

 private:
  SeasonArchive(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  // After opening: makes a fresh file an archive, refuses what is none, and
  // brings an older schema up to date.
  bool Prepare(Mode mode, std::string* error);
  bool CreateSchema(std::string* error);
  bool Migrate(std::string* error);
  bool ReadOnly() const;
  // Sets *error for the SQLite result code; always false.
  bool Fail(int code, std::string* error) const;
  bool ReadCounts(const char* whichCounts, const std::function<bool(const ArchivedCount&)>& visit,
                  std::string* error);

  sqlite3* db_;
  std::string path_;
  mutable bool damaged_ = false;  // set by Fail
};
