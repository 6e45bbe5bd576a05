// The soak's verdict: whether resident memory, peak memory or open descriptors
// grew over the samples taken after warm-up. Plain functions over plain data.
#pragma once

#include <cstdio>
#include <vector>

// One sample, taken between jobs.
struct SoakSample {
  double seconds = 0;  // since the soak began
  long jobs = 0;
  long failedJobs = 0;
  long rssKiB = 0;  // VmRSS
  long hwmKiB = 0;  // VmHWM, the peak so far
  long descriptors = 0;
  long cachedPosts = 0;
};

struct SoakVerdict {
  bool judged = false;  // false: fewer than four samples after warm-up
  size_t measuredSamples = 0;
  double spanSeconds = 0;
  double rssTrendKiB = 0;  // fitted slope of VmRSS times the span
  long hwmRiseKiB = 0;     // VmHWM at the last sample minus at the first
  long toleranceKiB = 0;   // 4 MiB or 5 % of the median VmRSS, the larger
  long firstDescriptors = 0, lastDescriptors = 0, maxDescriptors = 0;
  bool residentGrows = false, peakGrows = false, descriptorsGrow = false;
};

// Judges the samples taken after warmupSeconds (the live day unfolds before,
// so the cache grows for real then). Resident memory grows when its fitted
// trend over the span exceeds the tolerance, peak memory when it rises by more
// than the tolerance; descriptors grow when the last sample has more than the
// first, or any has more than two above the first (room for the simulator's
// control connection closing late).
SoakVerdict JudgeSoak(const std::vector<SoakSample>& samples, double warmupSeconds);

// Prints the verdict's figures and its outcome to out; returns the exit code:
// 0 for no growth, 1 for growth or a run too short to judge.
int ReportSoakVerdict(std::FILE* out, const SoakVerdict& verdict);
