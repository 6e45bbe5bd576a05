#include "review/poisson_tail.h"

#include <algorithm>
#include <cmath>

namespace review {

// The terms from k on, summed in log space from the largest: past the mean
// each term is smaller than the one before, so the sum stops once they no
// longer add to it. A count at or below the mean is no rarity at all.
double Log10PoissonTail(int k, double mean) {
  if (k <= 0 || k <= mean) return 0;
  const double logMean = std::log(mean);
  const auto logTerm = [&](int j) { return j * logMean - mean - std::lgamma(j + 1.0); };
  const double first = logTerm(k);
  double sum = 1;  // in units of the first term
  double term = 1;
  for (int j = k + 1; j < k + 10000; ++j) {
    term *= mean / j;
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return std::min(0.0, (first + std::log(sum)) / std::log(10.0));
}

double StrengthOfChance(double log10Chance) {
  return std::clamp((-log10Chance - 1) / 5, 0.0, 1.0);
}

const char* ChanceWords(double log10Chance) {
  if (log10Chance > -1) return "more than 1 in 10";
  if (log10Chance > -2) return "about 1 in 10 to 1 in 100";
  if (log10Chance > -3) return "about 1 in 100 to 1 in 1,000";
  if (log10Chance > -4) return "about 1 in 1,000 to 1 in 10,000";
  if (log10Chance > -6) return "below 1 in 10,000";
  return "below 1 in a million";
}

}  // namespace review
