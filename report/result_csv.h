// The result of a count for spreadsheets, as UTF-8 CSV (RFC 4180 quoting,
// CRLF line ends). One header, then rows of three kinds told apart by their
// first field, and a fourth when the count was reviewed:
//
//   record,table,rank,name,votes
//   counter,,,totalVotes,1234          one per counter, in the ranklist's order
//   group,Group A,,<<name＠work>>,      one per listed name, in list order
//   rank,Group A,1,<<name＠work>>,56    one per row of each ranked table, in
//                                       ranklist order (the remainder table's
//                                       title is "Names not in any of the above groups")
//   cleaned,Group A,1,<<name＠work>>,55 the same rows for the cleaned count
#pragma once

#include <cstdio>

#include "report/count_report.h"

// Writes the rows to out, which stays open; false when a write failed. The
// cleaned rows come when review is given.
bool WriteResultCsv(std::FILE* out, const TallyResult& result, const CounterOptions& options,
                    const VoteReview* review = nullptr);
