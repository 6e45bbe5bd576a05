// The posts of the review's clusters for spreadsheets, as UTF-8 CSV in the
// manner of the result's CSV (RFC 4180 quoting, CRLF line ends). A header,
// then one row per post of every cluster at watch or above, the clusters in
// the review's order (high first), each one's posts in time order:
//
//   cluster,level,dismissed,kinds,time,thread,post,address,code,names,boardId,trip
//   id-Abc12345,high,0,one-identity burst,10:01:30,1151700000,12,
//     http://board/test/read.cgi/vote/1151700000/12,[[ABCDEFG-HIJKLMNO]],<<a＠w>>
//     <<b＠w>>,Abc12345,
//
// dismissed is 1 or 0; kinds are the cluster's signals' kinds as the JSON
// names them, each once; time is the post's HH:MM:SS; thread is its thread's
// key; names are the post's names; several kinds or names share their cell,
// joined by " ". boardId and trip are empty when the post shows none.
#pragma once

#include <cstdio>

#include "report/count_report.h"

// Writes the rows to out, which stays open; false when a write failed. With
// no review in report, the header alone.
bool WriteReviewCsv(std::FILE* out, const CountReport& report);
