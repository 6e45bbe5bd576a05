// The result of a count for scripts, as one UTF-8 JSON document (the fields
// are described in README.md). Written as a stream, so that a day of tens of
// thousands of verdicts needs no document tree in memory.
#pragma once

#include <cstdio>

#include "report/count_report.h"

// Writes the document to out, which stays open; false when a write failed.
bool WriteResultJson(std::FILE* out, const CountReport& report);
