#include "archive/archive_schema.h"

// Version 2. Names are the board's Shift_JIS bytes, markers included, stored
// once each in `names`. Dates and times are fixed-width texts
// ("YYYY/MM/DD", "YYYY/MM/DD HH:MM:SS", local), so their order is the order
// of the times. A count's ranked tables are its groups in order and then the
// table of the names in no group: table_position indexes them so.
const char* const kCreateArchiveSql = R"sql(
CREATE TABLE names(
  id INTEGER PRIMARY KEY,
  name BLOB NOT NULL UNIQUE);
CREATE TABLE counts(
  id INTEGER PRIMARY KEY,
  contest_date TEXT NOT NULL,
  counted_at TEXT NOT NULL,
  final INTEGER NOT NULL,
  max_names_per_vote INTEGER NOT NULL,
  use_name_list INTEGER NOT NULL,
  name_list_loaded INTEGER NOT NULL,
  name_list_applied INTEGER NOT NULL,
  board TEXT NOT NULL,
  total_votes INTEGER NOT NULL,
  invalid_time_votes INTEGER NOT NULL,
  repeated_code_votes INTEGER NOT NULL,
  too_many_names_votes INTEGER NOT NULL,
  valid_votes INTEGER NOT NULL);
CREATE INDEX counts_by_day ON counts(contest_date, counted_at);
CREATE TABLE count_groups(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL,
  title BLOB NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
CREATE TABLE group_names(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  group_position INTEGER NOT NULL,
  position INTEGER NOT NULL,
  name_id INTEGER NOT NULL REFERENCES names(id),
  PRIMARY KEY(count_id, group_position, position)) WITHOUT ROWID;
CREATE TABLE count_names(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL,
  name_id INTEGER NOT NULL REFERENCES names(id),
  votes INTEGER NOT NULL,
  listed INTEGER NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
CREATE TABLE name_ranks(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL,
  table_position INTEGER NOT NULL,
  rank INTEGER NOT NULL,
  PRIMARY KEY(count_id, position, table_position)) WITHOUT ROWID;
PRAGMA application_id = 1449946465;
PRAGMA user_version = 2;
)sql";

namespace {

// Version 1 kept each name's bytes in every row of count_names and
// group_names; version 2 keeps them once in `names`, which makes a day of
// thousands of names several times smaller.
const char* const kFrom1 = R"sql(
CREATE TABLE names(
  id INTEGER PRIMARY KEY,
  name BLOB NOT NULL UNIQUE);
INSERT OR IGNORE INTO names(name)
  SELECT name FROM count_names ORDER BY count_id, position;
INSERT OR IGNORE INTO names(name)
  SELECT name FROM group_names ORDER BY count_id, group_position, position;
ALTER TABLE count_names RENAME TO count_names_1;
CREATE TABLE count_names(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL,
  name_id INTEGER NOT NULL REFERENCES names(id),
  votes INTEGER NOT NULL,
  listed INTEGER NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
INSERT INTO count_names
  SELECT c.count_id, c.position, n.id, c.votes, c.listed
  FROM count_names_1 c JOIN names n ON n.name = c.name;
DROP TABLE count_names_1;
ALTER TABLE group_names RENAME TO group_names_1;
CREATE TABLE group_names(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  group_position INTEGER NOT NULL,
  position INTEGER NOT NULL,
  name_id INTEGER NOT NULL REFERENCES names(id),
  PRIMARY KEY(count_id, group_position, position)) WITHOUT ROWID;
INSERT INTO group_names
  SELECT g.count_id, g.group_position, g.position, n.id
  FROM group_names_1 g JOIN names n ON n.name = g.name;
DROP TABLE group_names_1;
PRAGMA user_version = 2;
)sql";

}  // namespace

const char* MigrationFrom(int version) {
  switch (version) {
    case 1:
      return kFrom1;
    default:
      return nullptr;
  }
}
