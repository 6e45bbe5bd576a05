// A simulated day as a reload leaves the cache: the contest's vote threads and
// the previous day's, which ends the walk, each parsed from its rendered page
// as a load parses it, with the day's name list read as the loader reads it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "counting/name_list_loader.h"
#include "counting/records.h"
#include "tools/board-sim/day_model.h"
#include "tools/board-sim/page_layout.h"

struct SimDayCache {
  ThreadCache cache;
  CounterOptions options;
  std::vector<size_t> simThreadOf;  // per cached thread: its index in the day's threads
};

// The name list's lines, as the loader gets them (no line ends).
inline std::vector<std::string> SimPageLines(const std::string& page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Counted with limit names per vote and, when useList, the day's list.
inline SimDayCache CacheOfSimDay(const boardsim::SimDay& day, int limit, bool useList) {
  SimDayCache d;
  const boardsim::DayTime end = boardsim::At(23, 59, 59, 2);  // every post shown
  for (size_t t = 0; t < day.threads.size(); ++t) {
    const boardsim::SimThread& thread = day.threads[t];
    if (thread.role != boardsim::ThreadRole::kContestVote &&
        thread.role != boardsim::ThreadRole::kPreviousDayVote) {
      continue;
    }
    ThreadRecord record;
    record.LoadFromBody(("http://127.0.0.1:8606/test/read.cgi/vote/" + thread.key + "/").c_str(),
                        boardsim::RenderThreadPage(day, thread, end), LocalTimeNow);
    d.cache.threads.push_back(std::move(record));
    d.simThreadOf.push_back(t);
  }
  d.options.year = day.date.year;
  d.options.month = day.date.month;
  d.options.day = day.date.day;
  d.options.maxNamesPerVote = limit;
  d.options.useNameList = useList;
  d.options.nameListLoaded = true;
  d.options.nameListMonth = day.date.month;
  d.options.nameListDay = day.date.day;
  d.options.groups = ReadNameGroups(SimPageLines(boardsim::RenderNameList(day)));
  return d;
}
