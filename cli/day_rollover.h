// The day a --watch run counts. Without --date the run counts the board's
// today, and a service runs for a whole season: at the first job after
// midnight (the process's local time, the board's when TZ=Asia/Tokyo) it moves
// to the new day.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "counting/counter_session.h"
#include "counting/settings_rules.h"
#include "platform/system_time.h"

// Called before each job starts, while none runs. When the run has no --date
// and now falls on another date than the session counts, the session starts
// over with the options of now's day by the command line's rules (the month's
// default limit included): no name list, so the job loads the new day's, and
// an empty cache. Returns the new date then, with the command line's notes
// for that day added to notes; otherwise nullopt, and nothing changes.
std::optional<ContestDate> MoveToNewDay(const CommandLine& line, const SYSTEMTIME& now,
                                        CounterSession& session, std::vector<std::string>* notes);
