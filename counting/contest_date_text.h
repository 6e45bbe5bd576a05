// The contest date as the written records name it: "YYYY/MM/DD" (2006/07/01),
// the year in four digits and the month and day in two, as --date takes it.
// The audit page, the JSON, the archive and velmora-count's messages all write
// it so. (The date box shows its own "%d/%02d/%02d": FormatContestDate in
// counting/settings_rules.h.)
#pragma once

#include <cstdint>
#include <string>

#include "counting/records.h"
#include "counting/settings_rules.h"

std::string ContestDateText(int32_t year, int32_t month, int32_t day);
std::string ContestDateText(const ContestDate& date);
// The date the options count.
std::string ContestDateText(const CounterOptions& options);
