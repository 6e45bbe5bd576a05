// Archives of the older schemas, as SQL that makes one: for the tests that
// bring them up to date. Each holds two counts of one day, and the second
// layout also a count of another day whose order is not the ranklist's.
#pragma once

namespace oldarchives {

// The first layout of the archive: every row of count_names and group_names
// kept its name's bytes.
inline constexpr const char* kVersion1 = R"sql(
CREATE TABLE counts(
  id INTEGER PRIMARY KEY, contest_date TEXT NOT NULL, counted_at TEXT NOT NULL,
  final INTEGER NOT NULL, max_names_per_vote INTEGER NOT NULL, use_name_list INTEGER NOT NULL,
  name_list_loaded INTEGER NOT NULL, name_list_applied INTEGER NOT NULL, board TEXT NOT NULL,
  total_votes INTEGER NOT NULL, invalid_time_votes INTEGER NOT NULL,
  repeated_code_votes INTEGER NOT NULL, too_many_names_votes INTEGER NOT NULL,
  valid_votes INTEGER NOT NULL);
CREATE INDEX counts_by_day ON counts(contest_date, counted_at);
CREATE TABLE count_groups(count_id INTEGER NOT NULL, position INTEGER NOT NULL,
  title BLOB NOT NULL, PRIMARY KEY(count_id, position)) WITHOUT ROWID;
CREATE TABLE group_names(count_id INTEGER NOT NULL, group_position INTEGER NOT NULL,
  position INTEGER NOT NULL, name BLOB NOT NULL,
  PRIMARY KEY(count_id, group_position, position)) WITHOUT ROWID;
CREATE TABLE count_names(count_id INTEGER NOT NULL, position INTEGER NOT NULL,
  name BLOB NOT NULL, votes INTEGER NOT NULL, listed INTEGER NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
CREATE TABLE name_ranks(count_id INTEGER NOT NULL, position INTEGER NOT NULL,
  table_position INTEGER NOT NULL, rank INTEGER NOT NULL,
  PRIMARY KEY(count_id, position, table_position)) WITHOUT ROWID;
PRAGMA application_id = 1449946465;
PRAGMA user_version = 1;
-- Two counts of one day; <<A>> and the group's <<B>> stand in both.
INSERT INTO counts VALUES(1, '2006/07/01', '2006/07/01 12:00:00', 0, 1, 1, 1, 1, 'http://b',
  10, 1, 1, 1, 7);
INSERT INTO counts VALUES(2, '2006/07/01', '2006/07/02 00:10:00', 1, 1, 1, 1, 1, 'http://b',
  12, 1, 1, 1, 9);
INSERT INTO count_groups VALUES(1, 0, X'91E6319167'), (2, 0, X'91E6319167');
INSERT INTO group_names VALUES(1, 0, 0, X'3C3C413E3E'), (1, 0, 1, X'3C3C423E3E'),
  (2, 0, 0, X'3C3C413E3E'), (2, 0, 1, X'3C3C423E3E');
INSERT INTO count_names VALUES(1, 0, X'3C3C413E3E', 5, 1), (1, 1, X'3C3C433E3E', 2, 0),
  (2, 0, X'3C3C413E3E', 6, 1), (2, 1, X'3C3C423E3E', 3, 1);
INSERT INTO name_ranks VALUES(1, 0, 0, 1), (1, 1, 1, 1), (2, 0, 0, 1), (2, 1, 0, 2);
)sql";

// The second layout: names stored once in `names`, rows refer to them.
inline constexpr const char* kVersion2 = R"sql(
CREATE TABLE names(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE);
CREATE TABLE counts(
  id INTEGER PRIMARY KEY, contest_date TEXT NOT NULL, counted_at TEXT NOT NULL,
  final INTEGER NOT NULL, max_names_per_vote INTEGER NOT NULL, use_name_list INTEGER NOT NULL,
  name_list_loaded INTEGER NOT NULL, name_list_applied INTEGER NOT NULL, board TEXT NOT NULL,
  total_votes INTEGER NOT NULL, invalid_time_votes INTEGER NOT NULL,
  repeated_code_votes INTEGER NOT NULL, too_many_names_votes INTEGER NOT NULL,
  valid_votes INTEGER NOT NULL);
CREATE INDEX counts_by_day ON counts(contest_date, counted_at);
CREATE TABLE count_groups(count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL, title BLOB NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
CREATE TABLE group_names(count_id INTEGER NOT NULL REFERENCES counts(id),
  group_position INTEGER NOT NULL, position INTEGER NOT NULL,
  name_id INTEGER NOT NULL REFERENCES names(id),
  PRIMARY KEY(count_id, group_position, position)) WITHOUT ROWID;
CREATE TABLE count_names(count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL, name_id INTEGER NOT NULL REFERENCES names(id),
  votes INTEGER NOT NULL, listed INTEGER NOT NULL,
  PRIMARY KEY(count_id, position)) WITHOUT ROWID;
CREATE TABLE name_ranks(count_id INTEGER NOT NULL REFERENCES counts(id),
  position INTEGER NOT NULL, table_position INTEGER NOT NULL, rank INTEGER NOT NULL,
  PRIMARY KEY(count_id, position, table_position)) WITHOUT ROWID;
PRAGMA application_id = 1449946465;
PRAGMA user_version = 2;
INSERT INTO names VALUES(1, X'3C3C413E3E'), (2, X'3C3C423E3E'), (3, X'3C3C433E3E');
INSERT INTO counts VALUES(1, '2006/07/01', '2006/07/01 12:00:00', 0, 1, 1, 1, 1, 'http://b',
  10, 1, 1, 1, 7);
INSERT INTO counts VALUES(2, '2006/07/01', '2006/07/02 00:10:00', 1, 1, 1, 1, 1, 'http://b',
  12, 1, 1, 1, 9);
INSERT INTO counts VALUES(3, '2006/07/02', '2006/07/02 20:00:00', 0, 1, 1, 1, 1, 'http://b',
  6, 0, 0, 0, 6);
INSERT INTO count_groups VALUES(1, 0, X'91E6319167'), (2, 0, X'91E6319167'),
  (3, 0, X'91E6319167');
INSERT INTO group_names VALUES(1, 0, 0, 1), (1, 0, 1, 2), (2, 0, 0, 1), (2, 0, 1, 2),
  (3, 0, 0, 1), (3, 0, 1, 2);
INSERT INTO count_names VALUES(1, 0, 1, 5, 1), (1, 1, 3, 2, 0), (2, 0, 1, 6, 1), (2, 1, 2, 3, 1),
  (3, 0, 2, 1, 1), (3, 1, 1, 5, 1);
INSERT INTO name_ranks VALUES(1, 0, 0, 1), (1, 1, 1, 1), (2, 0, 0, 1), (2, 1, 0, 2),
  (3, 0, 0, 2), (3, 1, 0, 1);
)sql";

}  // namespace oldarchives
