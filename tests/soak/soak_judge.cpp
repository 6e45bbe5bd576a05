/*
 * Drops the warm-up samples, fits a line through resident memory, compares peak memory and
 * descriptors between the first and last samples left, and sets the flags that the report turns
 * into text and an exit code. Samples must come in time order, because the first and last of them
 * stand for the ends of the span.
 */
#include "tests/soak/soak_judge.h"

#include <algorithm>

namespace {

// Least-squares slope of value over time, per second.
double Slope(const std::vector<SoakSample>& samples, long SoakSample::*value) {
  const double n = static_cast<double>(samples.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const SoakSample& s : samples) {
    const double y = static_cast<double>(s.*value);
    sx += s.seconds;
    sy += y;
    sxx += s.seconds * s.seconds;
    sxy += s.seconds * y;
  }
  // Zero when the samples share one time, which leaves the slope undefined.
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

}  // namespace

SoakVerdict JudgeSoak(const std::vector<SoakSample>& samples, double warmupSeconds) {
  SoakVerdict v;
  std::vector<SoakSample> measured;
  for (const SoakSample& s : samples) {
    if (s.seconds > warmupSeconds) measured.push_back(s);
  }
  v.measuredSamples = measured.size();
  // The growth flags stay false here, so a caller must look at judged before reading them.
  if (measured.size() < 4) return v;
  v.judged = true;
  const SoakSample& first = measured.front();
  const SoakSample& last = measured.back();
  v.spanSeconds = last.seconds - first.seconds;
  std::vector<long> rss;
  for (const SoakSample& s : measured) rss.push_back(s.rssKiB);
  // With an even count this is the upper of the two middle values. A median of 40960 KiB gives
  // 2048, so the floor of 4096 holds; the 5 % takes over above 81920 KiB.
  std::nth_element(rss.begin(), rss.begin() + rss.size() / 2, rss.end());
  v.toleranceKiB = std::max(4096L, rss[rss.size() / 2] / 20);
  v.rssTrendKiB = Slope(measured, &SoakSample::rssKiB) * v.spanSeconds;
  v.hwmRiseKiB = last.hwmKiB - first.hwmKiB;
  v.firstDescriptors = first.descriptors;
  v.lastDescriptors = last.descriptors;
  for (const SoakSample& s : measured) v.maxDescriptors = std::max(v.maxDescriptors, s.descriptors);

  v.residentGrows = v.rssTrendKiB > static_cast<double>(v.toleranceKiB);
  v.peakGrows = v.hwmRiseKiB > v.toleranceKiB;
  // Starting from 9, a last count of 10 is growth; a passing 11 is not, a passing 12 is.
  v.descriptorsGrow =
      v.lastDescriptors > v.firstDescriptors || v.maxDescriptors > v.firstDescriptors + 2;
  return v;
}

int ReportSoakVerdict(std::FILE* out, const SoakVerdict& v) {
  if (!v.judged) {
    std::fprintf(out, "soak: too few samples after warm-up (%zu) to judge; run longer\n",
                 v.measuredSamples);
    return 1;
  }
  std::fprintf(out,
               "soak: after warm-up, %.0f s: resident trend %+.0f KiB, peak rise %+ld KiB "
               "(tolerance %ld KiB); descriptors %ld at start, %ld at end, %ld at most\n",
               v.spanSeconds, v.rssTrendKiB, v.hwmRiseKiB, v.toleranceKiB, v.firstDescriptors,
               v.lastDescriptors, v.maxDescriptors);
  if (v.residentGrows) std::fprintf(out, "soak: resident memory grows\n");
  if (v.peakGrows) std::fprintf(out, "soak: peak memory grows\n");
  if (v.descriptorsGrow) std::fprintf(out, "soak: open descriptors grow\n");
  const bool grew = v.residentGrows || v.peakGrows || v.descriptorsGrow;
  std::fprintf(out, "soak: %s\n", grew ? "FAILED" : "no growth");
  return grew ? 1 : 0;
}
