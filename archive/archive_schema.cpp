#include "archive/archive_schema.h"

// Version 3. Names are the board's Shift_JIS bytes, markers included, stored
// once each in `names`; a name's id is also the number of its page on the
// season's site: given when the name first comes into the archive, never
// given again (names are never removed). Dates and times are fixed-width
// texts ("YYYY/MM/DD", "YYYY/MM/DD HH:MM:SS", local), so their order is the
// order of the times. A count's ranked tables are its groups in order and
// then the table of the names in no group: table_position indexes them so.
//
// A count keeps only what changed since the day's previous count:
// - groups_of and threads_of name the count whose count_groups/group_names
//   and count_threads rows are this count's (the count itself, or an earlier
//   count of the same day whose rows are equal);
// - votes, when not NULL, holds the count's votes by name (archive/vote_changes.h)
//   as changes against the votes of count votes_base (NULL: against none), and
//   its names' order, listed marks and ranks are the ones the ranklist gives
//   those votes; votes_depth counts the links down to a count with no base.
//   With votes NULL the count_names and name_ranks rows (cleaned 0) hold
//   them as they are.
// A reviewed count has a row in count_reviews: its cleaned count, whose votes
// are held the same way (as changes against the count's own votes, or in the
// rows with cleaned 1), and its clusters at suspicious and above in
// count_clusters.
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
  valid_votes INTEGER NOT NULL,
  groups_of INTEGER NOT NULL,
  threads_of INTEGER NOT NULL,
  votes_base INTEGER,
  votes_depth INTEGER NOT NULL,
  votes BLOB);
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
  cleaned INTEGER NOT NULL,
  position INTEGER NOT NULL,
  name_id INTEGER NOT NULL REFERENCES names(id),
  votes INTEGER NOT NULL,
  listed INTEGER NOT NULL,
  PRIMARY KEY(count_id, cleaned, position)) WITHOUT ROWID;
CREATE TABLE name_ranks(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  cleaned INTEGER NOT NULL,
  position INTEGER NOT NULL,
  table_position INTEGER NOT NULL,
  rank INTEGER NOT NULL,
  PRIMARY KEY(count_id, cleaned, position, table_position)) WITHOUT ROWID;
CREATE TABLE count_threads(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL,
  key TEXT NOT NULL,
  title BLOB NOT NULL,
  url TEXT NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
CREATE TABLE count_reviews(
  count_id INTEGER PRIMARY KEY REFERENCES counts(id),
  clean_level TEXT NOT NULL,
  valid_votes INTEGER NOT NULL,
  votes BLOB);
CREATE TABLE count_clusters(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL,
  cluster TEXT NOT NULL,
  level TEXT NOT NULL,
  kinds TEXT NOT NULL,
  votes INTEGER NOT NULL,
  dismissed INTEGER NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
PRAGMA application_id = 1449946465;
PRAGMA user_version = 3;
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

// Version 3 keeps the day's threads and each count's review, and lets a
// count refer to what it shares with the day's previous count. The counts of
// older versions keep their rows as they are: each holds its own groups and
// its names' rows, which read the same.
const char* const kFrom2 = R"sql(
CREATE TABLE counts_3(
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
  valid_votes INTEGER NOT NULL,
  groups_of INTEGER NOT NULL,
  threads_of INTEGER NOT NULL,
  votes_base INTEGER,
  votes_depth INTEGER NOT NULL,
  votes BLOB);
INSERT INTO counts_3
  SELECT id, contest_date, counted_at, final, max_names_per_vote, use_name_list,
         name_list_loaded, name_list_applied, board, total_votes, invalid_time_votes,
         repeated_code_votes, too_many_names_votes, valid_votes, id, id, NULL, 0, NULL
  FROM counts;
DROP TABLE counts;
ALTER TABLE counts_3 RENAME TO counts;
CREATE INDEX counts_by_day ON counts(contest_date, counted_at);
CREATE TABLE count_names_3(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  cleaned INTEGER NOT NULL,
  position INTEGER NOT NULL,
  name_id INTEGER NOT NULL REFERENCES names(id),
  votes INTEGER NOT NULL,
  listed INTEGER NOT NULL,
  PRIMARY KEY(count_id, cleaned, position)) WITHOUT ROWID;
INSERT INTO count_names_3
  SELECT count_id, 0, position, name_id, votes, listed FROM count_names;
DROP TABLE count_names;
ALTER TABLE count_names_3 RENAME TO count_names;
CREATE TABLE name_ranks_3(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  cleaned INTEGER NOT NULL,
  position INTEGER NOT NULL,
  table_position INTEGER NOT NULL,
  rank INTEGER NOT NULL,
  PRIMARY KEY(count_id, cleaned, position, table_position)) WITHOUT ROWID;
INSERT INTO name_ranks_3
  SELECT count_id, 0, position, table_position, rank FROM name_ranks;
DROP TABLE name_ranks;
ALTER TABLE name_ranks_3 RENAME TO name_ranks;
CREATE TABLE count_threads(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL,
  key TEXT NOT NULL,
  title BLOB NOT NULL,
  url TEXT NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
CREATE TABLE count_reviews(
  count_id INTEGER PRIMARY KEY REFERENCES counts(id),
  clean_level TEXT NOT NULL,
  valid_votes INTEGER NOT NULL,
  votes BLOB);
CREATE TABLE count_clusters(
  count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL,
  cluster TEXT NOT NULL,
  level TEXT NOT NULL,
  kinds TEXT NOT NULL,
  votes INTEGER NOT NULL,
  dismissed INTEGER NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
PRAGMA user_version = 3;
)sql";

}  // namespace

const char* MigrationFrom(int version) {
  switch (version) {
    case 1:
      return kFrom1;
    case 2:
      return kFrom2;
    default:
      return nullptr;
  }
}
