// The audit page of a count: one UTF-8 HTML page for the people who run a
// count and for voters who ask why a vote did not count. It shows the count's
// settings, the five counters, a chart of the ten leading names' valid votes
// over the voting window (cumulative, inline SVG, no script), every rejected
// vote grouped by verdict with a link to its post, every valid vote's code, the
// near misses and the threads. Every code is plain text on the page, so the
// browser's find locates it.
#pragma once

#include <cstdio>

#include "report/count_report.h"

// Writes the page to out, which stays open; false when a write failed.
bool WriteAuditPage(std::FILE* out, const CountReport& report);
