// A prepared statement of one SQLite connection, finalised when it goes.
// Values reach SQL only through the Bind calls, never through the text of a
// statement, so no name or path can change what a statement does.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

class SqliteStatement {
 public:
  // Prepares sql (one statement) on db; ok() tells whether that worked.
  SqliteStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~SqliteStatement() { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool ok() const { return stmt_ != nullptr; }

  // Parameters count from 1. A failed bind makes the next Step fail.
  void Bind(int index, int64_t value) { Check(sqlite3_bind_int64(stmt_, index, value)); }
  void BindText(int index, std::string_view text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
  }
  void BindBlob(int index, std::string_view bytes) {
    // A zero-length blob is still a blob, not NULL.
    Check(sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : bytes.data(),
                            static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  }

  // SQLITE_ROW, SQLITE_DONE or the error code.
  int Step() {
    if (bindError_ != SQLITE_OK) return bindError_;
    return sqlite3_step(stmt_);
  }
  // Steps a statement that returns no row, then makes it ready for the next
  // values; the error code, or SQLITE_OK.
  int Run() {
    const int code = Step();
    Reset();
    return code == SQLITE_DONE ? SQLITE_OK : code;
  }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    bindError_ = SQLITE_OK;
  }

  // Columns count from 0.
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Bytes(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                : std::string();
  }

 private:
  void Check(int code) {
    if (code != SQLITE_OK && bindError_ == SQLITE_OK) bindError_ = code;
  }

  sqlite3_stmt* stmt_ = nullptr;
  int bindError_ = SQLITE_OK;
};
