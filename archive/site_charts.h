// The charts of a character's page: inline SVG with no script, one value per
// day, each with labelled axes (round values up the side, dates along the
// bottom). A day without a value (the character did not stand) is a gap: a
// line breaks there, a bar is missing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The values themselves stand in the page's table of days; a chart shows
// their course, so its points carry no text of their own.
struct ChartPoint {
  size_t slot = 0;  // the day's place along the x axis
  double value = 0;
};

struct ChartSpec {
  enum class Kind {
    kBars,  // from 0 up: votes
    kLine,  // from 0 up, a line: shares (values 0..1, shown in percent)
    kRank,  // rank 1 at the top down to rankBottom, a line
  };
  Kind kind = Kind::kBars;
  std::string id;                      // the svg element's id
  std::string yCaption;                // the y axis' caption (escaped already)
  std::string xCaption;                // the x axis' caption
  std::string colour;                  // "#rrggbb"
  std::vector<std::string> slotDates;  // "YYYY/MM/DD" of each slot
  std::vector<ChartPoint> points;      // in rising slot order
  int rankBottom = 1;                  // kRank: the lowest rank the axis shows
};

// Round values from 0 that cover top: steps of 1, 2 or 5 times a power of ten,
// at most six of them; the last is at least top.
std::vector<double> RoundTicks(double top);

// The chart's SVG element, appended to out; DrawChart returns it.
void AppendChart(std::string& out, const ChartSpec& chart);
std::string DrawChart(const ChartSpec& chart);
