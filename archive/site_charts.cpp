#include "archive/site_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kWidth = 880;
constexpr double kHeight = 250;
constexpr double kLeft = 72;
constexpr double kRight = 16;
constexpr double kTop = 12;
constexpr double kBottom = 48;
constexpr size_t kMostDateLabels = 8;

// value with one decimal ("12.3"): the charts' coordinates, written often.
std::string Num(double value) {
  long long tenths = std::llround(value * 10);
  std::string text;
  if (tenths < 0) {
    text += '-';
    tenths = -tenths;
  }
  text += std::to_string(tenths / 10);
  text += '.';
  text += static_cast<char>('0' + tenths % 10);
  return text;
}

// The largest round step (1, 2 or 5 times a power of ten) that covers span in
// at most `most` steps.
double RoundStep(double span, int most) {
  if (span <= 0) return 1;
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
    std::snprintf(text, sizeof text, "%g%%", std::round(value * 1e6) / 1e4);
  } else {
    std::snprintf(text, sizeof text, "%lld", std::llround(value));
  }
  return text;
}

}  // namespace

std::vector<double> RoundTicks(double top) {
  const double step = RoundStep(top, 5);
  std::vector<double> ticks;
  for (int k = 0; ticks.empty() || ticks.back() < top - step * 1e-9; ++k) ticks.push_back(k * step);
  if (ticks.size() < 2) ticks.push_back(step);
  return ticks;
}

std::string DrawChart(const ChartSpec& chart) {
  const size_t slots = std::max<size_t>(chart.slotDates.size(), 1);
  const double plotWidth = kWidth - kLeft - kRight;
  const double bottom = kHeight - kBottom;
  const auto x = [&](size_t slot) {
    return kLeft + plotWidth * (static_cast<double>(slot) + 0.5) / static_cast<double>(slots);
  };
  // The y axis: its ticks and where a value stands.
  std::vector<double> ticks;
  double low = 0, high = 1;
  const bool rank = chart.kind == ChartSpec::Kind::kRank;
  if (rank) {
    const int bottomRank = std::max(chart.rankBottom, 2);
    const double step = RoundStep(bottomRank - 1, 5);
    ticks.push_back(1);
    for (double t = step; t < bottomRank + step * 0.999; t += step) {
      if (t > 1) ticks.push_back(t);
    }
    low = 1;
    high = ticks.back();
  } else {
    double most = 0;
    for (const ChartPoint& p : chart.points) most = std::max(most, p.value);
    if (most <= 0) most = chart.kind == ChartSpec::Kind::kLine ? 0.01 : 1;
    ticks = RoundTicks(most);
    high = ticks.back();
  }
  const auto y = [&](double value) {
    const double f = (value - low) / (high - low);
    return rank ? kTop + (bottom - kTop) * f : bottom - (bottom - kTop) * f;
  };

  std::string o = "<svg id=\"" + chart.id +
                  "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"880\" height=\"250\" "
                  "viewBox=\"0 0 880 250\" role=\"img\" aria-label=\"" +
                  chart.yCaption + "\">\n";
  // The y axis: a grid line and a value at each tick, the caption beside.
  for (const double t : ticks) {
    const std::string at = Num(y(t));
    o += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + at + "\" x2=\"" + Num(kWidth - kRight) +
         "\" y2=\"" + at + "\" stroke=\"#e4e4e4\"/><text class=\"y-tick\" x=\"" + Num(kLeft - 6) +
         "\" y=\"" + Num(y(t) + 4) + "\" text-anchor=\"end\">" + TickText(t, chart.kind) +
         "</text>\n";
  }
  o += "<text class=\"y-caption\" transform=\"translate(14 " + Num((kTop + bottom) / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">" + chart.yCaption + "</text>\n";
  // The x axis: dates at up to eight days spread evenly, the first among them.
  o += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(bottom) + "\" x2=\"" + Num(kWidth - kRight) +
       "\" y2=\"" + Num(bottom) + "\" stroke=\"#888\"/>\n";
  const size_t every = (chart.slotDates.size() + kMostDateLabels - 1) / kMostDateLabels;
  for (size_t s = 0; s < chart.slotDates.size(); s += std::max<size_t>(every, 1)) {
    const std::string& date = chart.slotDates[s];
    o += "<text class=\"x-tick\" x=\"" + Num(x(s)) + "\" y=\"" + Num(bottom + 15) +
         "\" text-anchor=\"middle\">" + (date.size() == 10 ? date.substr(5) : date) + "</text>\n";
  }
  o += "<text class=\"x-caption\" x=\"" + Num(kLeft + plotWidth / 2) + "\" y=\"" +
       Num(kHeight - 6) + "\" text-anchor=\"middle\">" + chart.xCaption + "</text>\n";

  // The series: bars, or a line broken wherever a day is missing.
  size_t segments = 0;
  std::string marks;
  if (chart.kind == ChartSpec::Kind::kBars) {
    const double barWidth = std::clamp(plotWidth / static_cast<double>(slots) * 0.7, 1.0, 40.0);
    for (const ChartPoint& p : chart.points) {
      marks += "<rect x=\"" + Num(x(p.slot) - barWidth / 2) + "\" y=\"" + Num(y(p.value)) +
               "\" width=\"" + Num(barWidth) + "\" height=\"" + Num(bottom - y(p.value)) + "\"/>\n";
    }
  } else {
    for (size_t i = 0; i < chart.points.size();) {
      size_t end = i + 1;
      while (end < chart.points.size() &&
             chart.points[end].slot == chart.points[end - 1].slot + 1) {
        ++end;
      }
      ++segments;
      if (end - i > 1) {
        marks += "<polyline class=\"segment\" fill=\"none\" stroke=\"" + chart.colour +
                 "\" stroke-width=\"2\" points=\"";
        for (size_t k = i; k < end; ++k) {
          marks += Num(x(chart.points[k].slot)) + "," + Num(y(chart.points[k].value)) + " ";
        }
        marks += "\"/>\n";
      }
      i = end;
    }
    for (const ChartPoint& p : chart.points) {
      marks += "<circle cx=\"" + Num(x(p.slot)) + "\" cy=\"" + Num(y(p.value)) + "\" r=\"3\"/>\n";
    }
  }
  o += "<g class=\"series\" fill=\"" + chart.colour + "\" data-points=\"" +
       std::to_string(chart.points.size()) + "\" data-segments=\"" + std::to_string(segments) +
       "\">\n" + marks + "</g>\n</svg>\n";
  return o;
}
