// The count's options as most tests set them: a contest date, and the day
// the board simulator plays by default.
#pragma once

#include "counting/records.h"

// Options with only the contest date set; every other field keeps its
// default.
inline CounterOptions ContestOn(int year, int month, int day) {
  CounterOptions options;
  options.year = year;
  options.month = month;
  options.day = day;
  return options;
}

// The board simulator's default day, 2006/07/01, counted with up to 8 names a
// vote.
inline CounterOptions SimulatedDayOptions() {
  CounterOptions options = ContestOn(2006, 7, 1);
  options.maxNamesPerVote = 8;
  return options;
}
