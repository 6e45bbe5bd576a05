/*
 * Draws a ChartSpec as one SVG element appended to a string. ScaleOf first turns the spec into a
 * ChartScale, and the axis and series writers then all place their marks through its X and Y, so
 * grid, labels and data agree. The grid and axes are written before the series because SVG paints
 * later elements over earlier ones. RoundStep picks the tick spacing for every kind of chart,
 * directly for ranks and through RoundTicks for votes and shares.
 */
#include "archive/site_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// AppendChart repeats the width and height as literals in the svg tag, so a change here must be
// made there too.
constexpr double kWidth = 880;
constexpr double kHeight = 250;
constexpr double kLeft = 72;
constexpr double kRight = 16;
constexpr double kTop = 12;
constexpr double kBottom = 48;
// 880 - 72 - 16 = 792 wide; the plot runs from y = 12 down to kPlotBottom, 250 - 48 = 202.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotBottom = kHeight - kBottom;
constexpr size_t kMostDateLabels = 8;

// value with one decimal ("12.3"): the charts' coordinates, written often.
void AppendNum(std::string& out, double value) {
  // Rounded before the sign is looked at, so -0.04 becomes "0.0" and not "-0.0". 12.34 becomes 123
  // tenths.
  long long tenths = std::llround(value * 10);
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  char digits[24];
  char* end = digits + sizeof digits;
  // The digits are filled in from the end backwards, as the lowest comes first.
  char* at = end;
  *--at = static_cast<char>('0' + tenths % 10);
  *--at = '.';
  long long whole = tenths / 10;
  // Runs at least once, so 0.5 keeps its leading zero.
  do {
    *--at = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  out.append(at, end);
}

// The largest round step (1, 2 or 5 times a power of ten) that covers span in
// at most `most` steps.
double RoundStep(double span, int most) {
  // Also keeps zero and negative spans away from the logarithm.
  if (span <= 0) return 1;
  // Starts at the power of ten at or below span / most and tries steps in rising order, so the
  // first that fits is the smallest. For a span of 37 and 5 steps, 7.4 gives power 1; steps 1, 2
  // and 5 need too many, and 10 fits with 3.7.
  double power = std::pow(10.0, std::floor(std::log10(span / most)));
  for (;;) {
    for (const double f : {1.0, 2.0, 5.0}) {
      if (span / (f * power) <= most) return f * power;
    }
    power *= 10;
  }
}

std::string TickText(double value, ChartSpec::Kind kind) {
  char text[32];
  if (kind == ChartSpec::Kind::kLine) {
    // Turns a share into percent and rounds off floating-point noise: 0.025 becomes 25000, then
    // 2.5, and prints as "2.5%".
    std::snprintf(text, sizeof text, "%g%%", std::round(value * 1e6) / 1e4);
  } else {
    std::snprintf(text, sizeof text, "%lld", std::llround(value));
  }
  return text;
}

// Where a chart's values and days stand: its y axis' ticks and range, and
// the slots along the x axis.
struct ChartScale {
  size_t slots = 1;
  bool rank = false;  // rank 1 at the top
  std::vector<double> ticks;
  double low = 0, high = 1;

  // The middle of the slot: with 4 slots, slot 0 lies at 72 + 792 * 0.5 / 4 = 171. Needs slots to
  // be at least 1.
  double X(size_t slot) const {
    return kLeft + kPlotWidth * (static_cast<double>(slot) + 0.5) / static_cast<double>(slots);
  }
  // Maps low..high onto the plot's height, upwards for values and downwards for ranks. On a 0..40
  // axis, 10 lies at 202 - 190 * 0.25 = 154.5. Needs high above low.
  double Y(double value) const {
    const double f = (value - low) / (high - low);
    return rank ? kTop + (kPlotBottom - kTop) * f : kPlotBottom - (kPlotBottom - kTop) * f;
  }
};

ChartScale ScaleOf(const ChartSpec& chart) {
  ChartScale scale;
  scale.slots = std::max<size_t>(chart.slotDates.size(), 1);
  scale.rank = chart.kind == ChartSpec::Kind::kRank;
  if (scale.rank) {
    // At least 2, so that high ends up above low even for a group of one.
    const int bottomRank = std::max(chart.rankBottom, 2);
    const double step = RoundStep(bottomRank - 1, 5);
    scale.ticks.push_back(1);
    // Goes on to the first step at or past the bottom rank: 23 gives step 5 and ticks 1, 5, 10,
    // 15, 20, 25. The factor just under 1 stops a bottom of 20 from gaining a needless 25.
    for (double t = step; t < bottomRank + step * 0.999; t += step) {
      // Rank 1 is in the list already; a step of 1 would add it again.
      if (t > 1) scale.ticks.push_back(t);
    }
    scale.low = 1;
  } else {
    double most = 0;
    for (const ChartPoint& p : chart.points) most = std::max(most, p.value);
    // With no points or only zeros, a share axis ends at 1% and not at the 100% RoundTicks would
    // give for 0.
    if (most <= 0) most = chart.kind == ChartSpec::Kind::kLine ? 0.01 : 1;
    scale.ticks = RoundTicks(most);
  }
  scale.high = scale.ticks.back();
  return scale;
}

// A grid line and a value at each tick, the caption beside.
void AppendYAxis(std::string& o, const ChartSpec& chart, const ChartScale& scale) {
  for (const double t : scale.ticks) {
    o += "<line x1=\"";
    AppendNum(o, kLeft);
    o += "\" y1=\"";
    AppendNum(o, scale.Y(t));
    o += "\" x2=\"";
    AppendNum(o, kWidth - kRight);
    o += "\" y2=\"";
    AppendNum(o, scale.Y(t));
    o += "\" stroke=\"#e4e4e4\"/><text class=\"y-tick\" x=\"";
    AppendNum(o, kLeft - 6);
    o += "\" y=\"";
    AppendNum(o, scale.Y(t) + 4);
    o += "\" text-anchor=\"end\">";
    o += TickText(t, chart.kind);
    o += "</text>\n";
  }
  // The text is turned about its own anchor and then moved into place, halfway down the plot.
  o += "<text class=\"y-caption\" transform=\"translate(14 ";
  AppendNum(o, (kTop + kPlotBottom) / 2);
  o += ") rotate(-90)\" text-anchor=\"middle\">";
  o += chart.yCaption;
  o += "</text>\n";
}

// The axis line, dates at up to eight days spread evenly (the first among
// them), the caption below.
void AppendXAxis(std::string& o, const ChartSpec& chart, const ChartScale& scale) {
  o += "<line x1=\"";
  AppendNum(o, kLeft);
  o += "\" y1=\"";
  AppendNum(o, kPlotBottom);
  o += "\" x2=\"";
  AppendNum(o, kWidth - kRight);
  o += "\" y2=\"";
  AppendNum(o, kPlotBottom);
  o += "\" stroke=\"#888\"/>\n";
  // Division rounded up: 20 days give every third, so 7 labels, and 8 days give all 8.
  const size_t every = (chart.slotDates.size() + kMostDateLabels - 1) / kMostDateLabels;
  for (size_t s = 0; s < chart.slotDates.size(); s += std::max<size_t>(every, 1)) {
    const std::string& date = chart.slotDates[s];
    o += "<text class=\"x-tick\" x=\"";
    AppendNum(o, scale.X(s));
    o += "\" y=\"";
    AppendNum(o, kPlotBottom + 15);
    o += "\" text-anchor=\"middle\">";
    if (date.size() == 10) {
      // For a std::string the 5 is a start position, not a length: "YYYY/" is dropped and "MM/DD"
      // stays.
      o.append(date, 5);
    } else {
      o += date;
    }
    o += "</text>\n";
  }
  o += "<text class=\"x-caption\" x=\"";
  AppendNum(o, kLeft + kPlotWidth / 2);
  o += "\" y=\"";
  AppendNum(o, kHeight - 6);
  o += "\" text-anchor=\"middle\">";
  o += chart.xCaption;
  o += "</text>\n";
}

void AppendBars(std::string& o, const ChartSpec& chart, const ChartScale& scale) {
  // 70% of a slot, within 1 to 40: 90 slots give 6.16, while 10 slots would give 55.4 and are held
  // to 40.
  const double barWidth =
      std::clamp(kPlotWidth / static_cast<double>(scale.slots) * 0.7, 1.0, 40.0);
  for (const ChartPoint& p : chart.points) {
    o += "<rect x=\"";
    AppendNum(o, scale.X(p.slot) - barWidth / 2);
    o += "\" y=\"";
    AppendNum(o, scale.Y(p.value));
    o += "\" width=\"";
    AppendNum(o, barWidth);
    o += "\" height=\"";
    AppendNum(o, kPlotBottom - scale.Y(p.value));
    o += "\"/>\n";
  }
}

// A line through each run of days in a row (a gap breaks it), a dot on every
// day; returns the number of runs.
size_t AppendLine(std::string& o, const ChartSpec& chart, const ChartScale& scale) {
  const std::vector<ChartPoint>& points = chart.points;
  size_t segments = 0;
  // Each pass takes one run and jumps to its end. Slots 0, 1, 2, 5, 6, 9 make three runs, of 3, 2
  // and 1 days. Needs points in rising slot order.
  for (size_t i = 0; i < points.size();) {
    size_t end = i + 1;
    while (end < points.size() && points[end].slot == points[end - 1].slot + 1) ++end;
    ++segments;
    // A run of one day has no line to draw; its dot below shows it.
    if (end - i > 1) {
      o += "<polyline class=\"segment\" fill=\"none\" stroke=\"";
      o += chart.colour;
      o += "\" stroke-width=\"2\" points=\"";
      for (size_t k = i; k < end; ++k) {
        AppendNum(o, scale.X(points[k].slot));
        o += ',';
        AppendNum(o, scale.Y(points[k].value));
        o += ' ';
      }
      o += "\"/>\n";
    }
    i = end;
  }
  for (const ChartPoint& p : points) {
    o += "<circle cx=\"";
    AppendNum(o, scale.X(p.slot));
    o += "\" cy=\"";
    AppendNum(o, scale.Y(p.value));
    o += "\" r=\"3\"/>\n";
  }
  return segments;
}

// The series: bars, or a line broken wherever a day is missing.
void AppendSeries(std::string& o, const ChartSpec& chart, const ChartScale& scale) {
  // Drawn into a buffer first, because the group's opening tag states the segment count, known
  // only afterwards.
  std::string marks;
  size_t segments = 0;
  if (chart.kind == ChartSpec::Kind::kBars) {
    AppendBars(marks, chart, scale);
  } else {
    segments = AppendLine(marks, chart, scale);
  }
  // Bars and dots take their fill from this group; polylines set their own to none.
  o += "<g class=\"series\" fill=\"";
  o += chart.colour;
  o += "\" data-points=\"";
  o += std::to_string(chart.points.size());
  o += "\" data-segments=\"";
  o += std::to_string(segments);
  o += "\">\n";
  o += marks;
  o += "</g>\n";
}

}  // namespace

std::vector<double> RoundTicks(double top) {
  const double step = RoundStep(top, 5);
  std::vector<double> ticks;
  // Multiplies rather than adds up, so errors do not build up. 37 gives 0, 10, 20, 30, 40. The
  // small tolerance avoids an extra tick when top equals a tick but for rounding.
  for (int k = 0; ticks.empty() || ticks.back() < top - step * 1e-9; ++k) ticks.push_back(k * step);
  // A top of 0 yields only the tick 0; a second one gives the axis a length.
  if (ticks.size() < 2) ticks.push_back(step);
  return ticks;
}

void AppendChart(std::string& o, const ChartSpec& chart) {
  const ChartScale scale = ScaleOf(chart);
  o += "<svg id=\"";
  o += chart.id;
  o += "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"880\" height=\"250\" "
       "viewBox=\"0 0 880 250\" role=\"img\" aria-label=\"";
  o += chart.yCaption;
  o += "\">\n";
  AppendYAxis(o, chart, scale);
  AppendXAxis(o, chart, scale);
  AppendSeries(o, chart, scale);
  o += "</svg>\n";
}

std::string DrawChart(const ChartSpec& chart) {
  std::string o;
  AppendChart(o, chart);
  return o;
}
