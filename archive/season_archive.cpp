#include "archive/season_archive.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "archive/archive_schema.h"
#include "archive/sqlite_statement.h"
#include "archive/vote_changes.h"
#include "files/input_file.h"

namespace {

// Whether SQLite's code says the file at path is damaged: a broken database,
// or a file that starts as an SQLite database and is none (SQLite reports a
// text file and a database whose first page broke alike).
bool FoundDamaged(const std::string& path, int code) {
  if ((code & 0xff) == SQLITE_CORRUPT) return true;
  if ((code & 0xff) != SQLITE_NOTADB) return false;
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
  char start[sizeof kMagic] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const bool read = std::fread(start, 1, sizeof start, file) == sizeof start;
  std::fclose(file);
  return read && std::memcmp(start, kMagic, sizeof kMagic) == 0;
}

// What went wrong, in words that say what to do.
std::string Describe(const std::string& path, sqlite3* db, int code) {
  const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  // SQLite reports a write that found the disk full as an I/O error of its
  // own; the system's errno behind it says what happened.
  if ((code & 0xff) == SQLITE_IOERR && db && sqlite3_system_errno(db) == ENOSPC) {
    code = SQLITE_FULL;
  }
  if (FoundDamaged(path, code)) return DamagedArchiveText(path, detail);
  switch (code & 0xff) {
    case SQLITE_NOTADB:
      return path + " is no SQLite database, so no season archive (" + detail +
             "); give another file name or move that file away";
    case SQLITE_READONLY:
      return path +
             " is read-only for this user: give write access to it and to its folder, "
             "or name another file";
    case SQLITE_BUSY:
      return path + " stayed locked by another program for " +
             std::to_string(kBusyTimeoutMs / 1000) + " s; try again when it is done";
    case SQLITE_FULL:
      return "no room left on the disk for " + path;
    case SQLITE_CANTOPEN:
      return "cannot open " + path + " (" + detail +
             "); check that its folder exists and may be written";
    default:
      return path + ": " + detail;
  }
}

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    // open_ is false after a failed BEGIN and after a successful COMMIT, so ROLLBACK runs just
    // when a transaction is still pending. Where a caller returns Fail(...), the message is built
    // before this destructor runs, so the rollback cannot overwrite it.
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // BEGIN IMMEDIATE takes the write lock at once (waiting up to the busy
  // timeout), so that no reader's snapshot has to be upgraded later.
  int BeginWrite() { return Begin("BEGIN IMMEDIATE"); }
  // Plain BEGIN takes no lock yet: the first SELECT after it fixes the snapshot, which then holds
  // for the later ones.
  int BeginRead() { return Begin("BEGIN"); }
  int Commit() {
    const int code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) open_ = false;
    return code;
  }

 private:
  int Begin(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    open_ = code == SQLITE_OK;
    return code;
  }
  sqlite3* db_;
  bool open_ = false;
};

int Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

struct Header {
  int version = 0;
  int applicationId = 0;
  int tables = 0;
};

// One statement, so that the three values come from one snapshot of a file
// that another process may be making an archive of meanwhile.
int ReadHeader(sqlite3* db, Header* header) {
  SqliteStatement statement(db,
                            "SELECT (SELECT user_version FROM pragma_user_version),"
                            " (SELECT application_id FROM pragma_application_id),"
                            " (SELECT count(*) FROM sqlite_master)");
  // Opening a file does not yet read it, so a file that is no database is first found out here.
  if (!statement.ok()) return sqlite3_extended_errcode(db);
  const int code = statement.Step();
  if (code != SQLITE_ROW) return code;
  header->version = static_cast<int>(statement.Int(0));
  header->applicationId = static_cast<int>(statement.Int(1));
  header->tables = static_cast<int>(statement.Int(2));
  return SQLITE_OK;
}

// All three must be 0. A database of another program that sets neither number but has one table
// gives 0, 0, 1 and is not fresh, so no archive tables are put into it.
bool IsFresh(const Header& header) {
  return header.version == 0 && header.applicationId == 0 && header.tables == 0;
}

// Switches the file to the write-ahead log unless it uses it already. The
// switch needs the file to itself for a moment: while another process holds
// it, SQLite gives up at once (without its busy handler) or keeps the old
// mode, so the switch is tried again for up to the busy timeout. A file left
// in the old mode still works, only without readers beside a writer, and the
// next program that opens it switches it.
int UseWriteAheadLog(sqlite3* db) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    {
      // The inner block ends this statement before the switch below, since SQLite refuses to
      // change to the write-ahead log while another statement of the connection is reading. Asking
      // for the mode anew in each round also notices a switch made by another process.
      SqliteStatement mode(db, "PRAGMA journal_mode");
      if (!mode.ok()) return sqlite3_extended_errcode(db);
      const int read = mode.Step();
      if (read != SQLITE_ROW) return read;
      if (mode.Bytes(0) == "wal") return SQLITE_OK;
    }
    const int code = Exec(db, "PRAGMA journal_mode=WAL");
    if (code != SQLITE_OK && (code & 0xff) != SQLITE_BUSY && (code & 0xff) != SQLITE_LOCKED) {
      return code;
    }
    // With 5 ms between tries and a limit of 10000 ms there are at most about 2000 rounds.
    // SQLITE_OK means here that the caller may go on, not that the mode has changed.
    if (std::chrono::steady_clock::now() > deadline) return SQLITE_OK;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Whether the connection can read the file's header.
bool CanRead(sqlite3* db) {
  Header header;
  return ReadHeader(db, &header) == SQLITE_OK;
}

// "file:PATH?immutable=1", every byte of the path but the plain ones escaped.
std::string ImmutableUri(const std::string& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path) {
    // isalnum is undefined for negative values other than EOF, and the bytes of a UTF-8 name above
    // 127 are negative where char is signed.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      uri += c;
    } else {
      // One hex digit for each half of the byte: '?' is 0x3F, so 3 and 15 give %3F. Left as it is,
      // it would end the path and start the parameters of the URI.
      uri += '%';
      uri += kDigits[byte >> 4];
      uri += kDigits[byte & 15];
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

std::string DamagedArchiveText(const std::string& path, const std::string& detail) {
  return path + " is damaged (" + detail + "); nothing more is written into it: run " +
         "velmora-archive " + path + " --check, and restore the season from an export " +
         "(velmora-archive NEW --import FILE.json)";
}

std::unique_ptr<SeasonArchive> SeasonArchive::Open(const std::string& path, Mode mode,
                                                   std::string* error, bool* damaged) {
  if (damaged) *damaged = false;
  if (path.empty()) {
    *error = "no archive file named";
    return nullptr;
  }
  struct stat entry;
  const bool exists = stat(path.c_str(), &entry) == 0;
  if (exists && S_ISDIR(entry.st_mode)) {
    *error = path + " is a folder; the archive is one file";
    return nullptr;
  }
  if (exists && !S_ISREG(entry.st_mode)) {
    *error =
        path + " is " + FileKindOf(entry.st_mode) + ", not a regular file; the archive is one file";
    return nullptr;
  }
  if ((mode == Mode::kRead || mode == Mode::kCheck) && !exists) {
    *error = path + " does not exist; velmora-count --archive " + path + " records counts there";
    return nullptr;
  }
  if (mode == Mode::kBuildNew && (!exists || entry.st_size != 0)) {
    *error = path + " is no empty file made for a new archive";
    return nullptr;
  }

  // Read-write where the file allows it, so that a reader can bring an older
  // file up to date; SQLite falls back to read-only on a write-protected file.
  // A check changes nothing: no migration, no switch of the journal.
  int flags = mode == Mode::kCheck ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (mode == Mode::kRecord) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int opened = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (opened == SQLITE_OK && (mode == Mode::kRead || mode == Mode::kCheck) &&
      sqlite3_db_readonly(db, "main") == 1 && !CanRead(db)) {
    // A write-protected archive in a folder this user may not write either:
    // the log's shared-memory file cannot be made beside it. Nobody records
    // into a write-protected file, so it is read as a file that never changes.
    sqlite3_close(db);
    db = nullptr;
    opened = sqlite3_open_v2(ImmutableUri(path).c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  }
  std::unique_ptr<SeasonArchive> archive(new SeasonArchive(db, path));
  if (opened != SQLITE_OK) {
    *error = Describe(path, db, opened);
    if (damaged) *damaged = FoundDamaged(path, opened);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (!archive->Prepare(mode, error)) {
    if (damaged) *damaged = archive->Damaged();
    return nullptr;
  }
  return archive;
}

SeasonArchive::~SeasonArchive() {
  // sqlite3_close refuses a connection with unfinished statements. The statements here live inside
  // single method calls, so none outlives its archive; one kept as a member would have to be
  // finished first.
  sqlite3_close(db_);
}

bool SeasonArchive::ReadOnly() const {
  return sqlite3_db_readonly(db_, "main") == 1;
}

bool SeasonArchive::Fail(int code, std::string* error) const {
  *error = Describe(path_, db_, code);
  if (FoundDamaged(path_, code)) damaged_ = true;
  return false;
}

bool SeasonArchive::Prepare(Mode mode, std::string* error) {
  const bool reads = mode == Mode::kRead || mode == Mode::kCheck;
  if (!reads && ReadOnly()) return Fail(SQLITE_READONLY, error);
  Header header;
  if (const int code = ReadHeader(db_, &header); code != SQLITE_OK) return Fail(code, error);
  if (IsFresh(header)) {
    if (reads) {
      *error = path_ + " holds no archive yet: no count has been recorded in it";
      return false;
    }
    if (!CreateSchema(error)) return false;
    if (const int code = ReadHeader(db_, &header); code != SQLITE_OK) return Fail(code, error);
  }
  if (header.applicationId != kArchiveApplicationId) {
    *error = path_ + " is an SQLite database of some other program, no season archive";
    return false;
  }
  if (header.version > kArchiveSchemaVersion) {
    *error = path_ + " is an archive of schema version " + std::to_string(header.version) +
             ", newer than this program reads (up to " + std::to_string(kArchiveSchemaVersion) +
             "); use the velmora that wrote it, or a newer one";
    return false;
  }
  if (mode == Mode::kCheck) return true;
  if (header.version < kArchiveSchemaVersion && !Migrate(error)) return false;
  // The write-ahead log lets readers go on while a count is recorded; it is a
  // setting of the file, made once. FULL syncs every commit to disk; a new
  // archive that is being built is synced by its builder once it is whole.
  if (!ReadOnly()) {
    if (const int code = UseWriteAheadLog(db_); code != SQLITE_OK) return Fail(code, error);
  }
  const char* sync = mode == Mode::kBuildNew ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL";
  if (const int code = Exec(db_, sync); code != SQLITE_OK) return Fail(code, error);
  return true;
}

bool SeasonArchive::CreateSchema(std::string* error) {
  Transaction transaction(db_);
  if (const int code = transaction.BeginWrite(); code != SQLITE_OK) return Fail(code, error);
  // Another process may have made it an archive while this one waited.
  Header header;
  if (const int code = ReadHeader(db_, &header); code != SQLITE_OK) return Fail(code, error);
  // Two processes may both have read 0, 0, 0 in Prepare. The one that gets the lock second finds
  // the tables here and leaves; it has written nothing, so the rollback in the destructor changes
  // nothing.
  if (!IsFresh(header)) return true;
  if (const int code = Exec(db_, kCreateArchiveSql); code != SQLITE_OK) return Fail(code, error);
  if (const int code = transaction.Commit(); code != SQLITE_OK) return Fail(code, error);
  return true;
}

bool SeasonArchive::Migrate(std::string* error) {
  Header header;
  if (const int code = ReadHeader(db_, &header); code != SQLITE_OK) return Fail(code, error);
  if (ReadOnly()) {
    *error = path_ + " is an archive of the older schema version " +
             std::to_string(header.version) +
             " and read-only, so it cannot be brought up to date: give write access to it and to "
             "its folder and run the command again (the file is updated once), or work on a "
             "writable copy";
    return false;
  }
  Transaction transaction(db_);
  if (const int code = transaction.BeginWrite(); code != SQLITE_OK) return Fail(code, error);
  if (const int code = ReadHeader(db_, &header); code != SQLITE_OK) return Fail(code, error);
  while (header.version < kArchiveSchemaVersion) {
    const int from = header.version;
    const char* step = MigrationFrom(from);
    if (!step) {
      *error = path_ + " is an archive of schema version " + std::to_string(from) +
               ", which this program cannot bring up to date";
      return false;
    }
    if (const int code = Exec(db_, step); code != SQLITE_OK) return Fail(code, error);
    if (const int code = ReadHeader(db_, &header); code != SQLITE_OK) return Fail(code, error);
    if (header.version != from + 1) {
      *error = path_ + ": the step from schema version " + std::to_string(from) + " went wrong";
      return false;
    }
  }
  if (const int code = transaction.Commit(); code != SQLITE_OK) return Fail(code, error);
  return true;
}

namespace {

// How many counts in a row may each hold only the changes against the one
// before: reading a count then reads at most this many rows.
constexpr int64_t kMostVotesDepth = 24;

std::string_view LevelText(ReviewLevel level) {
  return ReviewLevelName(level);
}

bool LevelOfText(const std::string& text, ReviewLevel* level) {
  return ReviewLevelOfName(text, level);
}

// Kinds are kept as their names, joined by commas.
std::string KindsText(const std::vector<SignalKind>& kinds) {
  std::string text;
  for (const SignalKind kind : kinds) {
    if (!text.empty()) text += ',';
    text += SignalKindName(kind);
  }
  return text;
}

bool KindsOfText(std::string_view text, std::vector<SignalKind>* kinds) {
  kinds->clear();
  while (!text.empty()) {
    const size_t comma = text.find(',');
    SignalKind kind;
    if (!SignalKindOfName(text.substr(0, comma), &kind)) return false;
    kinds->push_back(kind);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return false;
  }
  return true;
}

// The votes of names as a map by bytes; false when they cannot be one (a name
// twice, or votes below 0), so that only rows can hold them.
bool VotesByNameOf(const std::vector<ArchivedName>& names, std::map<std::string, int32_t>* votes) {
  votes->clear();
  for (const ArchivedName& name : names) {
    if (name.votes < 0 || !votes->emplace(name.name, name.votes).second) return false;
  }
  return true;
}

// Reads the compact votes of counts, down the chain of counts each holds
// only the changes against, and keeps the last count's votes: the next
// count of the same day then reads one row.
class CountVotesReader {
 public:
  explicit CountVotesReader(sqlite3* db)
      : db_(db), link_(db, "SELECT votes_base, votes FROM counts WHERE id = ?") {}

  // The votes of count id, which holds them compactly: SQLITE_OK, SQLITE_CORRUPT
  // for a chain or bytes that break their form, or the first error.
  int Read(int64_t id, VotesById* votes) {
    if (!link_.ok()) return sqlite3_extended_errcode(db_);
    if (id == lastId_) {
      *votes = last_;
      return SQLITE_OK;
    }
    std::vector<std::string> chain;  // the changes, the latest first
    int64_t at = id;
    bool fromLast = false;
    for (;;) {
      if (chain.size() > static_cast<size_t>(kMostVotesDepth) + 1) return SQLITE_CORRUPT;
      link_.Bind(1, at);
      const int code = link_.Step();
      if (code != SQLITE_ROW) {
        link_.Reset();
        return code == SQLITE_DONE ? SQLITE_CORRUPT : code;
      }
      const bool hasBase = !link_.IsNull(0);
      const int64_t base = link_.Int(0);
      const bool held = !link_.IsNull(1);
      chain.push_back(link_.Bytes(1));
      link_.Reset();
      if (!held) return SQLITE_CORRUPT;
      if (!hasBase) break;
      if (base >= at) return SQLITE_CORRUPT;
      if (base == lastId_) {
        fromLast = true;
        break;
      }
      at = base;
    }
    VotesById result = fromLast ? last_ : VotesById();
    for (auto change = chain.rbegin(); change != chain.rend(); ++change) {
      if (!ApplyVoteChanges(*change, &result)) return SQLITE_CORRUPT;
    }
    last_ = result;
    lastId_ = id;
    *votes = std::move(result);
    return SQLITE_OK;
  }

 private:
  sqlite3* db_;
  SqliteStatement link_;
  int64_t lastId_ = 0;  // no count has id 0
  VotesById last_;
};

// What Record needs of the day's previous count.
struct PreviousCount {
  bool found = false;
  int64_t id = 0;
  int64_t groupsOf = 0;
  int64_t threadsOf = 0;
  bool votesHeld = false;  // its votes are in the compact form
  int64_t votesDepth = 0;
};

// The statements of one Record call, and the ids of the names met so far.
class CountWriter {
 public:
  explicit CountWriter(sqlite3* db)
      : db_(db),
        nextId_(db, "SELECT coalesce(max(id), 0) + 1 FROM counts"),
        previous_(db,
                  "SELECT id, groups_of, threads_of, votes IS NOT NULL, votes_depth FROM counts"
                  " WHERE contest_date = ? ORDER BY id DESC LIMIT 1"),
        count_(db,
               "INSERT INTO counts(id, contest_date, counted_at, final, max_names_per_vote, "
               "use_name_list, name_list_loaded, name_list_applied, board, total_votes, "
               "invalid_time_votes, repeated_code_votes, too_many_names_votes, valid_votes, "
               "groups_of, threads_of, votes_base, votes_depth, votes) "
               "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        findName_(db, "SELECT id FROM names WHERE name = ?"),
        addName_(db, "INSERT INTO names(name) VALUES(?)"),
        group_(db, "INSERT INTO count_groups(count_id, position, title) VALUES(?,?,?)"),
        groupName_(db,
                   "INSERT INTO group_names(count_id, group_position, position, name_id) "
                   "VALUES(?,?,?,?)"),
        oldGroups_(db, "SELECT title FROM count_groups WHERE count_id = ? ORDER BY position"),
        oldGroupNames_(db,
                       "SELECT group_position, name_id FROM group_names WHERE count_id = ?"
                       " ORDER BY group_position, position"),
        name_(db,
              "INSERT INTO count_names(count_id, cleaned, position, name_id, votes, listed) "
              "VALUES(?,?,?,?,?,?)"),
        rank_(db,
              "INSERT INTO name_ranks(count_id, cleaned, position, table_position, rank) "
              "VALUES(?,?,?,?,?)"),
        thread_(db,
                "INSERT INTO count_threads(count_id, position, key, title, url) "
                "VALUES(?,?,?,?,?)"),
        oldThreads_(db,
                    "SELECT key, title, url FROM count_threads WHERE count_id = ?"
                    " ORDER BY position"),
        review_(db,
                "INSERT INTO count_reviews(count_id, clean_level, valid_votes, votes) "
                "VALUES(?,?,?,?)"),
        cluster_(db,
                 "INSERT INTO count_clusters(count_id, position, cluster, level, kinds, votes, "
                 "dismissed) VALUES(?,?,?,?,?,?,?)"),
        countOfDay_(db, "SELECT count(*) FROM counts WHERE contest_date = ?"),
        votes_(db) {}

  // SQLITE_OK, or the first error.
  int Write(const ArchivedCount& c, RecordedCount* recorded) {
    if (const int code = Prepared(); code != SQLITE_OK) return code;
    int64_t id = 0;
    if (const int code = NextId(&id); code != SQLITE_OK) return code;
    PreviousCount previous;
    if (const int code = ReadPrevious(c.contestDate, &previous); code != SQLITE_OK) return code;

    int64_t groupsOf = id;
    if (const int code = WriteGroups(id, c, previous, &groupsOf); code != SQLITE_OK) return code;
    int64_t threadsOf = id;
    if (const int code = WriteThreads(id, c, previous, &threadsOf); code != SQLITE_OK) return code;
    StoredVotes votes;
    if (const int code = WriteVotes(id, c, previous, &votes); code != SQLITE_OK) return code;
    if (const int code = WriteCountRow(id, c, previous.id, groupsOf, threadsOf, votes);
        code != SQLITE_OK) {
      return code;
    }
    if (c.review) {
      if (const int code = WriteReview(id, c, votes.compact ? &votes.byId : nullptr);
          code != SQLITE_OK) {
        return code;
      }
    }
    recorded->id = id;
    return CountOfDay(c.contestDate, &recorded->countOfDay);
  }

 private:
  // How a count's official votes are stored: compact (their changes from a
  // base count's, or whole) when the ranklist's order and ranks of them are
  // the count's, else each name's row as it is.
  struct StoredVotes {
    bool compact = false;
    VotesById byId;       // compact: the votes of each name id
    std::string changes;  // compact: EncodeVoteChanges from the base's votes, or from none
    bool based = false;   // changes are from the day's previous count's votes
    int64_t depth = 0;    // how many based counts lead back to whole votes
  };

  int Prepared() const {
    for (const SqliteStatement* s : {&nextId_, &previous_, &count_, &findName_, &addName_, &group_,
                                     &groupName_, &oldGroups_, &oldGroupNames_, &name_, &rank_,
                                     &thread_, &oldThreads_, &review_, &cluster_, &countOfDay_}) {
      if (!s->ok()) return sqlite3_extended_errcode(db_);
    }
    return SQLITE_OK;
  }

  int NextId(int64_t* id) {
    if (const int code = nextId_.Step(); code != SQLITE_ROW) return code;
    *id = nextId_.Int(0);
    nextId_.Reset();
    return SQLITE_OK;
  }

  // Writes the name rows of a count that cannot be compact; of a compact
  // one, its changes from the previous count's votes when those are held
  // compact and not too deep, and shorter than the whole.
  int WriteVotes(int64_t id, const ArchivedCount& c, const PreviousCount& previous,
                 StoredVotes* votes) {
    std::map<std::string, int32_t> byName;
    votes->compact = VotesByNameOf(c.names, &byName) &&
                     RankedNamesOf(byName, c.groups, c.useNameList, c.nameListLoaded) == c.names;
    if (!votes->compact) return WriteNameRows(id, false, c.names);
    if (const int code = IdsOf(byName, &votes->byId); code != SQLITE_OK) return code;
    if (previous.found && previous.votesHeld && previous.votesDepth < kMostVotesDepth) {
      VotesById base;
      if (const int code = votes_.Read(previous.id, &base); code != SQLITE_OK) return code;
      votes->changes = EncodeVoteChanges(base, votes->byId);
      votes->based = true;
      votes->depth = previous.votesDepth + 1;
    }
    std::string whole = EncodeVoteChanges({}, votes->byId);
    if (!votes->based || whole.size() <= votes->changes.size()) {
      votes->changes = std::move(whole);
      votes->based = false;
      votes->depth = 0;
    }
    return SQLITE_OK;
  }

  // The count's own row: its settings and counters, where its groups and
  // threads are, and its compact votes.
  int WriteCountRow(int64_t id, const ArchivedCount& c, int64_t previousId, int64_t groupsOf,
                    int64_t threadsOf, const StoredVotes& votes) {
    int p = 1;
    count_.Bind(p++, id);
    count_.BindText(p++, c.contestDate);
    count_.BindText(p++, c.countedAt);
    count_.Bind(p++, c.final);
    count_.Bind(p++, c.maxNamesPerVote);
    count_.Bind(p++, c.useNameList);
    count_.Bind(p++, c.nameListLoaded);
    count_.Bind(p++, c.nameListApplied);
    count_.BindText(p++, c.board);
    count_.Bind(p++, c.totalVotes);
    count_.Bind(p++, c.invalidTimeVotes);
    count_.Bind(p++, c.repeatedCodeVotes);
    count_.Bind(p++, c.tooManyNamesVotes);
    count_.Bind(p++, c.validVotes);
    count_.Bind(p++, groupsOf);
    count_.Bind(p++, threadsOf);
    if (votes.based) count_.Bind(p, previousId);
    ++p;
    count_.Bind(p++, votes.depth);
    if (votes.compact) count_.BindBlob(p, votes.changes);
    ++p;
    return count_.Run();
  }

  int CountOfDay(const std::string& date, int32_t* counts) {
    countOfDay_.BindText(1, date);
    if (const int code = countOfDay_.Step(); code != SQLITE_ROW) return code;
    *counts = static_cast<int32_t>(countOfDay_.Int(0));
    countOfDay_.Reset();
    return SQLITE_OK;
  }

  int ReadPrevious(const std::string& date, PreviousCount* previous) {
    previous_.BindText(1, date);
    const int code = previous_.Step();
    if (code == SQLITE_ROW) {
      previous->found = true;
      previous->id = previous_.Int(0);
      previous->groupsOf = previous_.Int(1);
      previous->threadsOf = previous_.Int(2);
      previous->votesHeld = previous_.Int(3) != 0;
      previous->votesDepth = previous_.Int(4);
    }
    previous_.Reset();
    return code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_OK : code;
  }

  // Refers to the previous count's groups when they are the same, else
  // writes them as count id's own.
  int WriteGroups(int64_t id, const ArchivedCount& c, const PreviousCount& previous,
                  int64_t* groupsOf) {
    std::vector<std::pair<std::string, std::vector<int64_t>>> groups;
    for (const ArchivedGroup& group : c.groups) {
      auto& [title, ids] = groups.emplace_back(group.title, std::vector<int64_t>());
      for (const std::string& name : group.names) {
        int64_t nameId = 0;
        if (const int code = NameId(name, &nameId); code != SQLITE_OK) return code;
        ids.push_back(nameId);
      }
    }
    if (previous.found) {
      bool same = false;
      if (const int code = SameGroups(previous.groupsOf, groups, &same); code != SQLITE_OK) {
        return code;
      }
      if (same) {
        *groupsOf = previous.groupsOf;
        return SQLITE_OK;
      }
    }
    *groupsOf = id;
    for (size_t g = 0; g < groups.size(); ++g) {
      group_.Bind(1, id);
      group_.Bind(2, static_cast<int64_t>(g));
      group_.BindBlob(3, groups[g].first);
      if (const int code = group_.Run(); code != SQLITE_OK) return code;
      for (size_t n = 0; n < groups[g].second.size(); ++n) {
        groupName_.Bind(1, id);
        groupName_.Bind(2, static_cast<int64_t>(g));
        groupName_.Bind(3, static_cast<int64_t>(n));
        groupName_.Bind(4, groups[g].second[n]);
        if (const int code = groupName_.Run(); code != SQLITE_OK) return code;
      }
    }
    return SQLITE_OK;
  }

  int SameGroups(int64_t of,
                 const std::vector<std::pair<std::string, std::vector<int64_t>>>& groups,
                 bool* same) {
    *same = false;
    size_t g = 0;
    oldGroups_.Bind(1, of);
    int code;
    bool equal = true;
    while ((code = oldGroups_.Step()) == SQLITE_ROW) {
      equal = equal && g < groups.size() && oldGroups_.Bytes(0) == groups[g].first;
      ++g;
    }
    oldGroups_.Reset();
    if (code != SQLITE_DONE) return code;
    if (!equal || g != groups.size()) return SQLITE_OK;
    std::vector<size_t> seen(groups.size(), 0);
    oldGroupNames_.Bind(1, of);
    while ((code = oldGroupNames_.Step()) == SQLITE_ROW) {
      const int64_t at = oldGroupNames_.Int(0);
      if (at < 0 || static_cast<size_t>(at) >= groups.size()) {
        equal = false;
        continue;
      }
      const std::vector<int64_t>& ids = groups[static_cast<size_t>(at)].second;
      size_t& n = seen[static_cast<size_t>(at)];
      equal = equal && n < ids.size() && ids[n] == oldGroupNames_.Int(1);
      ++n;
    }
    oldGroupNames_.Reset();
    if (code != SQLITE_DONE) return code;
    for (size_t i = 0; i < groups.size(); ++i) equal = equal && seen[i] == groups[i].second.size();
    *same = equal;
    return SQLITE_OK;
  }

  int WriteThreads(int64_t id, const ArchivedCount& c, const PreviousCount& previous,
                   int64_t* threadsOf) {
    if (previous.found) {
      std::vector<ArchivedThread> old;
      oldThreads_.Bind(1, previous.threadsOf);
      int code;
      while ((code = oldThreads_.Step()) == SQLITE_ROW) {
        old.push_back({oldThreads_.Bytes(0), oldThreads_.Bytes(1), oldThreads_.Bytes(2)});
      }
      oldThreads_.Reset();
      if (code != SQLITE_DONE) return code;
      if (old == c.threads) {
        *threadsOf = previous.threadsOf;
        return SQLITE_OK;
      }
    }
    *threadsOf = id;
    for (size_t t = 0; t < c.threads.size(); ++t) {
      thread_.Bind(1, id);
      thread_.Bind(2, static_cast<int64_t>(t));
      thread_.BindText(3, c.threads[t].key);
      thread_.BindBlob(4, c.threads[t].title);
      thread_.BindText(5, c.threads[t].url);
      if (const int code = thread_.Run(); code != SQLITE_OK) return code;
    }
    return SQLITE_OK;
  }

  // The review's row, its cleaned votes (as changes against the official
  // ones when official is given) and its clusters.
  int WriteReview(int64_t id, const ArchivedCount& c, const VotesById* official) {
    const ArchivedReview& r = *c.review;
    std::map<std::string, int32_t> byName;
    VotesById cleaned;
    const bool compact =
        VotesByNameOf(r.names, &byName) &&
        RankedNamesOf(byName, c.groups, c.useNameList, c.nameListLoaded) == r.names;
    if (compact) {
      if (const int code = IdsOf(byName, &cleaned); code != SQLITE_OK) return code;
    } else if (const int code = WriteNameRows(id, true, r.names); code != SQLITE_OK) {
      return code;
    }
    review_.Bind(1, id);
    review_.BindText(2, LevelText(r.cleanLevel));
    review_.Bind(3, r.validVotes);
    if (compact)
      review_.BindBlob(4, EncodeVoteChanges(official ? *official : VotesById(), cleaned));
    if (const int code = review_.Run(); code != SQLITE_OK) return code;
    for (size_t k = 0; k < r.clusters.size(); ++k) {
      const ArchivedCluster& cluster = r.clusters[k];
      int p = 1;
      cluster_.Bind(p++, id);
      cluster_.Bind(p++, static_cast<int64_t>(k));
      cluster_.BindText(p++, cluster.id);
      cluster_.BindText(p++, LevelText(cluster.level));
      cluster_.BindText(p++, KindsText(cluster.kinds));
      cluster_.Bind(p++, cluster.votes);
      cluster_.Bind(p++, cluster.dismissed);
      if (const int code = cluster_.Run(); code != SQLITE_OK) return code;
    }
    return SQLITE_OK;
  }

  int WriteNameRows(int64_t id, bool cleaned, const std::vector<ArchivedName>& names) {
    for (size_t n = 0; n < names.size(); ++n) {
      const ArchivedName& name = names[n];
      int64_t nameId = 0;
      if (const int code = NameId(name.name, &nameId); code != SQLITE_OK) return code;
      name_.Bind(1, id);
      name_.Bind(2, cleaned);
      name_.Bind(3, static_cast<int64_t>(n));
      name_.Bind(4, nameId);
      name_.Bind(5, name.votes);
      name_.Bind(6, name.listed);
      if (const int code = name_.Run(); code != SQLITE_OK) return code;
      for (const ArchivedRank& rank : name.ranks) {
        rank_.Bind(1, id);
        rank_.Bind(2, cleaned);
        rank_.Bind(3, static_cast<int64_t>(n));
        rank_.Bind(4, rank.table);
        rank_.Bind(5, rank.rank);
        if (const int code = rank_.Run(); code != SQLITE_OK) return code;
      }
    }
    return SQLITE_OK;
  }

  // The votes of byName by name id, in rising order of id.
  int IdsOf(const std::map<std::string, int32_t>& byName, VotesById* votes) {
    votes->clear();
    votes->reserve(byName.size());
    for (const auto& [name, count] : byName) {
      int64_t nameId = 0;
      if (const int code = NameId(name, &nameId); code != SQLITE_OK) return code;
      votes->emplace_back(nameId, count);
    }
    std::sort(votes->begin(), votes->end());
    return SQLITE_OK;
  }

  // The id of name in `names`, which it joins when new.
  int NameId(const std::string& name, int64_t* id) {
    if (const auto known = ids_.find(name); known != ids_.end()) {
      *id = known->second;
      return SQLITE_OK;
    }
    // Bound as a blob, like in addName_. SQLite never holds a blob equal to a text, so mixing the
    // two would miss names that are already stored.
    findName_.BindBlob(1, name);
    const int found = findName_.Step();
    if (found == SQLITE_ROW) {
      *id = findName_.Int(0);
    } else if (found != SQLITE_DONE) {
      return found;
    }
    findName_.Reset();
    if (found == SQLITE_DONE) {
      addName_.BindBlob(1, name);
      if (const int code = addName_.Run(); code != SQLITE_OK) return code;
      *id = sqlite3_last_insert_rowid(db_);
    }
    // The key points into the string of the count and is no copy. So name must refer to a string
    // that lives as long as this writer, as it does in both calls in Write; a temporary would
    // leave a dangling view in the map.
    ids_.emplace(name, *id);
    return SQLITE_OK;
  }

  sqlite3* db_;
  SqliteStatement nextId_, previous_, count_, findName_, addName_, group_, groupName_, oldGroups_,
      oldGroupNames_, name_, rank_, thread_, oldThreads_, review_, cluster_, countOfDay_;
  CountVotesReader votes_;
  std::unordered_map<std::string, int64_t> ids_;
};

}  // namespace

bool SeasonArchive::Record(const ArchivedCount& count, RecordedCount* recorded,
                           std::string* error) {
  Transaction transaction(db_);
  if (const int code = transaction.BeginWrite(); code != SQLITE_OK) return Fail(code, error);
  // Filled first and handed over only after COMMIT, so that the caller's value stays as it was
  // when recording fails.
  RecordedCount stored;
  {
    CountWriter writer(db_);
    if (const int code = writer.Write(count, &stored); code != SQLITE_OK) {
      return Fail(code, error);
    }
  }
  if (const int code = transaction.Commit(); code != SQLITE_OK) return Fail(code, error);
  if (recorded) *recorded = stored;
  return true;
}

bool SeasonArchive::ListDays(std::vector<ArchivedDay>* days, std::string* error) {
  // Row 1 of a date is its latest count, and n is worked out before the outer WHERE drops the
  // other rows. A day counted at 12:00:00 and again at 00:05:00 of the next date gives one row
  // with n 2 and the second time. Times are compared as text, which works because they are
  // zero-padded and run from the year down to the second. For equal times the higher id wins.
  SqliteStatement list(db_,
                       "SELECT contest_date, n, counted_at, final FROM ("
                       "  SELECT contest_date, counted_at, final,"
                       "    count(*) OVER (PARTITION BY contest_date) AS n,"
                       "    row_number() OVER (PARTITION BY contest_date"
                       "                       ORDER BY counted_at DESC, id DESC) AS r"
                       "  FROM counts)"
                       " WHERE r = 1 ORDER BY contest_date");
  if (!list.ok()) return Fail(sqlite3_extended_errcode(db_), error);
  days->clear();
  int code;
  while ((code = list.Step()) == SQLITE_ROW) {
    days->push_back(
        {list.Bytes(0), static_cast<int32_t>(list.Int(1)), list.Bytes(2), list.Int(3) != 0});
  }
  return code == SQLITE_DONE || Fail(code, error);
}

namespace {

// The statements that read one count back, and the checks that keep a damaged
// or hand-edited file from reaching past the rows it holds.
class CountReader {
 public:
  explicit CountReader(sqlite3* db)
      : db_(db),
        count_(db,
               "SELECT contest_date, counted_at, final, max_names_per_vote, use_name_list, "
               "name_list_loaded, name_list_applied, board, total_votes, invalid_time_votes, "
               "repeated_code_votes, too_many_names_votes, valid_votes, groups_of, threads_of, "
               "votes IS NOT NULL FROM counts WHERE id = ?"),
        groups_(db,
                "SELECT position, title FROM count_groups WHERE count_id = ? ORDER BY position"),
        groupNames_(db,
                    "SELECT g.group_position, n.name FROM group_names g"
                    " JOIN names n ON n.id = g.name_id WHERE g.count_id = ?"
                    " ORDER BY g.group_position, g.position"),
        names_(db,
               "SELECT c.position, n.name, c.votes, c.listed FROM count_names c"
               " JOIN names n ON n.id = c.name_id WHERE c.count_id = ? AND c.cleaned = ?"
               " ORDER BY c.position"),
        ranks_(db,
               "SELECT position, table_position, rank FROM name_ranks"
               " WHERE count_id = ? AND cleaned = ? ORDER BY position, table_position"),
        threads_(db,
                 "SELECT key, title, url FROM count_threads WHERE count_id = ? ORDER BY position"),
        review_(db,
                "SELECT clean_level, valid_votes, votes IS NOT NULL, votes FROM count_reviews"
                " WHERE count_id = ?"),
        clusters_(db,
                  "SELECT cluster, level, kinds, votes, dismissed FROM count_clusters"
                  " WHERE count_id = ? ORDER BY position"),
        nameOfId_(db, "SELECT name FROM names WHERE id = ?"),
        votes_(db) {}

  // SQLITE_OK, SQLITE_CORRUPT for rows out of their place, or the first error.
  int Read(int64_t id, ArchivedCount* c) {
    for (const SqliteStatement* s : {&count_, &groups_, &groupNames_, &names_, &ranks_, &threads_,
                                     &review_, &clusters_, &nameOfId_}) {
      if (!s->ok()) return sqlite3_extended_errcode(db_);
    }
    *c = ArchivedCount();
    count_.Bind(1, id);
    if (const int code = count_.Step(); code != SQLITE_ROW) {
      count_.Reset();
      return code == SQLITE_DONE ? SQLITE_CORRUPT : code;
    }
    int col = 0;
    c->contestDate = count_.Bytes(col++);
    c->countedAt = count_.Bytes(col++);
    c->final = count_.Int(col++) != 0;
    c->maxNamesPerVote = Int32(count_, col++);
    c->useNameList = count_.Int(col++) != 0;
    c->nameListLoaded = count_.Int(col++) != 0;
    c->nameListApplied = count_.Int(col++) != 0;
    c->board = count_.Bytes(col++);
    c->totalVotes = Int32(count_, col++);
    c->invalidTimeVotes = Int32(count_, col++);
    c->repeatedCodeVotes = Int32(count_, col++);
    c->tooManyNamesVotes = Int32(count_, col++);
    c->validVotes = Int32(count_, col++);
    const int64_t groupsOf = count_.Int(col++);
    const int64_t threadsOf = count_.Int(col++);
    const bool compact = count_.Int(col++) != 0;
    count_.Reset();
    // Rows of another count are only ever those of an earlier one.
    if (groupsOf < 1 || groupsOf > id || threadsOf < 1 || threadsOf > id) return SQLITE_CORRUPT;

    int code = Rows(groups_, groupsOf, [&] {
      if (groups_.Int(0) != static_cast<int64_t>(c->groups.size())) return false;
      c->groups.push_back({groups_.Bytes(1), {}});
      return true;
    });
    if (code == SQLITE_OK) {
      code = Rows(groupNames_, groupsOf, [&] {
        const int64_t g = groupNames_.Int(0);
        if (g < 0 || g >= static_cast<int64_t>(c->groups.size())) return false;
        c->groups[static_cast<size_t>(g)].names.push_back(groupNames_.Bytes(1));
        return true;
      });
    }
    if (code == SQLITE_OK) {
      code = Rows(threads_, threadsOf, [&] {
        c->threads.push_back({threads_.Bytes(0), threads_.Bytes(1), threads_.Bytes(2)});
        return true;
      });
    }
    VotesById official;
    if (code == SQLITE_OK && compact) {
      code = votes_.Read(id, &official);
      if (code == SQLITE_OK) code = RankedNames(official, *c, &c->names);
    } else if (code == SQLITE_OK) {
      code = NameRows(id, false, &c->names);
    }
    if (code == SQLITE_OK) code = ReadReview(id, compact ? &official : nullptr, c);
    return code;
  }

 private:
  static int32_t Int32(const SqliteStatement& s, int column) {
    return static_cast<int32_t>(s.Int(column));
  }

  int ReadReview(int64_t id, const VotesById* official, ArchivedCount* c) {
    review_.Bind(1, id);
    int code = review_.Step();
    if (code != SQLITE_ROW) {
      review_.Reset();
      return code == SQLITE_DONE ? SQLITE_OK : code;
    }
    ArchivedReview& r = c->review.emplace();
    const bool known = LevelOfText(review_.Bytes(0), &r.cleanLevel);
    r.validVotes = Int32(review_, 1);
    const bool compact = review_.Int(2) != 0;
    const std::string changes = review_.Bytes(3);
    review_.Reset();
    if (!known) return SQLITE_CORRUPT;
    if (compact) {
      VotesById cleaned = official ? *official : VotesById();
      if (!ApplyVoteChanges(changes, &cleaned)) return SQLITE_CORRUPT;
      code = RankedNames(cleaned, *c, &r.names);
    } else {
      code = NameRows(id, true, &r.names);
    }
    if (code != SQLITE_OK) return code;
    return Rows(clusters_, id, [&] {
      ArchivedCluster& cluster = r.clusters.emplace_back();
      cluster.id = clusters_.Bytes(0);
      cluster.votes = Int32(clusters_, 3);
      cluster.dismissed = clusters_.Int(4) != 0;
      return LevelOfText(clusters_.Bytes(1), &cluster.level) &&
             KindsOfText(clusters_.Bytes(2), &cluster.kinds);
    });
  }

  // The names of votes as the ranklist orders and ranks them in c's tables.
  int RankedNames(const VotesById& votes, const ArchivedCount& c,
                  std::vector<ArchivedName>* names) {
    std::map<std::string, int32_t> byName;
    for (const auto& [nameId, count] : votes) {
      const std::string* name = nullptr;
      if (const int code = NameOfId(nameId, &name); code != SQLITE_OK) return code;
      if (!byName.emplace(*name, count).second) return SQLITE_CORRUPT;
    }
    *names = RankedNamesOf(byName, c.groups, c.useNameList, c.nameListLoaded);
    return SQLITE_OK;
  }

  int NameOfId(int64_t nameId, const std::string** name) {
    if (const auto known = namesById_.find(nameId); known != namesById_.end()) {
      *name = &known->second;
      return SQLITE_OK;
    }
    nameOfId_.Bind(1, nameId);
    const int code = nameOfId_.Step();
    if (code != SQLITE_ROW) {
      nameOfId_.Reset();
      return code == SQLITE_DONE ? SQLITE_CORRUPT : code;
    }
    *name = &namesById_.emplace(nameId, nameOfId_.Bytes(0)).first->second;
    nameOfId_.Reset();
    return SQLITE_OK;
  }

  // The rows of count id's names (or cleaned names) as they are.
  int NameRows(int64_t id, bool cleaned, std::vector<ArchivedName>* names) {
    names_.Bind(2, cleaned);
    int code = Rows(names_, id, [&] {
      if (names_.Int(0) != static_cast<int64_t>(names->size())) return false;
      names->push_back({names_.Bytes(1), Int32(names_, 2), names_.Int(3) != 0, {}});
      return true;
    });
    if (code != SQLITE_OK) return code;
    ranks_.Bind(2, cleaned);
    return Rows(ranks_, id, [&] {
      const int64_t n = ranks_.Int(0);
      if (n < 0 || n >= static_cast<int64_t>(names->size())) return false;
      (*names)[static_cast<size_t>(n)].ranks.push_back({Int32(ranks_, 1), Int32(ranks_, 2)});
      return true;
    });
  }

  // Steps through the rows of statement for count id (its first parameter;
  // others bound before); SQLITE_CORRUPT when take refuses a row.
  template <typename Take>
  static int Rows(SqliteStatement& statement, int64_t id, Take take) {
    statement.Bind(1, id);
    int code;
    while ((code = statement.Step()) == SQLITE_ROW) {
      if (!take()) {
        code = SQLITE_CORRUPT;
        break;
      }
    }
    // Reset after a refused row too, since the same statement is bound to another id when the next
    // count is read.
    statement.Reset();
    return code == SQLITE_DONE ? SQLITE_OK : code;
  }

  sqlite3* db_;
  SqliteStatement count_, groups_, groupNames_, names_, ranks_, threads_, review_, clusters_,
      nameOfId_;
  CountVotesReader votes_;
  std::unordered_map<int64_t, std::string> namesById_;
};

}  // namespace

bool SeasonArchive::ReadCounts(const char* whichCounts,
                               const std::function<bool(const ArchivedCount&)>& visit,
                               std::string* error) {
  // One read transaction: a count recorded meanwhile is either wholly in
  // what is read or not at all.
  Transaction transaction(db_);
  if (const int code = transaction.BeginRead(); code != SQLITE_OK) return Fail(code, error);
  // The ids are gathered first, so the listing statement is finished before visit runs, and only
  // one whole count is held at a time.
  std::vector<int64_t> ids;
  {
    SqliteStatement which(db_, whichCounts);
    if (!which.ok()) return Fail(sqlite3_extended_errcode(db_), error);
    int code;
    while ((code = which.Step()) == SQLITE_ROW) ids.push_back(which.Int(0));
    if (code != SQLITE_DONE) return Fail(code, error);
  }
  CountReader reader(db_);
  ArchivedCount count;
  for (const int64_t id : ids) {
    if (const int code = reader.Read(id, &count); code != SQLITE_OK) {
      // Read also gives SQLITE_CORRUPT for its own checks, and then the connection has no fitting
      // message for Fail. Counts before the damaged one have already been visited.
      if ((code & 0xff) == SQLITE_CORRUPT) {
        *error = path_ + " is damaged: the rows of count " + std::to_string(id) +
                 " are out of their places";
        return false;
      }
      return Fail(code, error);
    }
    if (!visit(count)) break;
  }
  return true;
}

bool SeasonArchive::ForEachCount(const std::function<bool(const ArchivedCount&)>& visit,
                                 std::string* error) {
  return ReadCounts("SELECT id FROM counts ORDER BY id", visit, error);
}

bool SeasonArchive::ForEachDayResult(const std::function<bool(const ArchivedCount&)>& visit,
                                     std::string* error) {
  // Ranks the counts of a date just as ListDays does. The two must stay alike, or the list would
  // name another result than the one visited here.
  return ReadCounts(
      "SELECT id FROM ("
      "  SELECT id, contest_date, row_number() OVER (PARTITION BY contest_date"
      "                                              ORDER BY counted_at DESC, id DESC) AS r"
      "  FROM counts)"
      " WHERE r = 1 ORDER BY contest_date",
      visit, error);
}

bool SeasonArchive::ForEachDayResultOf(const std::vector<std::string>& dates,
                                       const std::function<bool(const ArchivedCount&)>& visit,
                                       std::string* error) {
  if (dates.empty()) return true;
  std::string sql =
      "SELECT id FROM ("
      "  SELECT id, contest_date, row_number() OVER (PARTITION BY contest_date"
      "                                              ORDER BY counted_at DESC, id DESC) AS r"
      "  FROM counts)"
      " WHERE r = 1 AND contest_date IN (";
  for (size_t d = 0; d < dates.size(); ++d) {
    char* quoted = sqlite3_mprintf(d ? ", %Q" : "%Q", dates[d].c_str());
    if (!quoted) return Fail(SQLITE_NOMEM, error);
    sql += quoted;
    sqlite3_free(quoted);
  }
  sql += ") ORDER BY contest_date";
  return ReadCounts(sql.c_str(), visit, error);
}

bool SeasonArchive::ForEachName(
    const std::function<bool(int64_t page, const std::string& name)>& visit, std::string* error) {
  SqliteStatement names(db_, "SELECT id, name FROM names ORDER BY id");
  if (!names.ok()) return Fail(sqlite3_extended_errcode(db_), error);
  int code;
  while ((code = names.Step()) == SQLITE_ROW) {
    if (!visit(names.Int(0), names.Bytes(1))) return true;
  }
  return code == SQLITE_DONE || Fail(code, error);
}

bool SeasonArchive::NamePages(std::unordered_map<std::string, int64_t>* pages, std::string* error) {
  pages->clear();
  return ForEachName(
      [&](int64_t page, const std::string& name) {
        pages->emplace(name, page);
        return true;
      },
      error);
}

bool SeasonArchive::AddNames(const std::vector<std::pair<int64_t, std::string>>& names,
                             std::string* error) {
  Transaction transaction(db_);
  if (const int code = transaction.BeginWrite(); code != SQLITE_OK) return Fail(code, error);
  SqliteStatement add(db_, "INSERT INTO names(id, name) VALUES(?,?)");
  if (!add.ok()) return Fail(sqlite3_extended_errcode(db_), error);
  for (const auto& [page, name] : names) {
    if (page < 1) {
      *error = "page " + std::to_string(page) + " is below 1";
      return false;
    }
    add.Bind(1, page);
    add.BindBlob(2, name);
    if (const int code = add.Run(); code != SQLITE_OK) {
      if ((code & 0xff) == SQLITE_CONSTRAINT) {
        *error = "page " + std::to_string(page) + " or its name is given twice";
        return false;
      }
      return Fail(code, error);
    }
  }
  if (const int code = transaction.Commit(); code != SQLITE_OK) return Fail(code, error);
  return true;
}

bool SeasonArchive::CheckIntegrity(std::vector<std::string>* findings, std::string* error) {
  // SQLite stops after 20 problems; the first few say enough.
  SqliteStatement check(db_, "PRAGMA integrity_check(20)");
  if (!check.ok()) return Fail(sqlite3_extended_errcode(db_), error);
  findings->clear();
  int code;
  while ((code = check.Step()) == SQLITE_ROW) {
    std::string finding = check.Bytes(0);
    if (finding != "ok") findings->push_back(std::move(finding));
  }
  if (code == SQLITE_DONE) return true;
  // A file too damaged to be walked at all is damaged all the same.
  if (FoundDamaged(path_, code)) {
    findings->push_back(sqlite3_errmsg(db_));
    damaged_ = true;
    return true;
  }
  return Fail(code, error);
}
