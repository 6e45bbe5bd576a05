#include "review/poisson_tail.h"

#include <algorithm>
#include <cmath>

#include "platform/text_catalogue.h"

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

// As the Poisson tail: the terms from k on, each smaller than the one before
// once past the mean, summed in units of the first.
double Log10BinomialTail(int k, int n, double p) {
  if (k <= 0 || k <= n * p) return 0;
  if (k > n) return -300;
  p = std::clamp(p, 1e-12, 1 - 1e-12);
  const double first = std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                       k * std::log(p) + (n - k) * std::log1p(-p);
  const double odds = p / (1 - p);
  double sum = 1;
  double term = 1;
  for (int j = k; j < n; ++j) {
    term *= static_cast<double>(n - j) / (j + 1) * odds;
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return std::min(0.0, (first + std::log(sum)) / std::log(10.0));
}

double StrengthOfChance(double log10Chance) {
  return std::clamp((-log10Chance - 1) / 5, 0.0, 1.0);
}

const char* ChanceWords(double log10Chance) {
  if (log10Chance > -1) return TrLater("more than 1 in 10");
  if (log10Chance > -2) return TrLater("about 1 in 10 to 1 in 100");
  if (log10Chance > -3) return TrLater("about 1 in 100 to 1 in 1,000");
  if (log10Chance > -4) return TrLater("about 1 in 1,000 to 1 in 10,000");
  if (log10Chance > -6) return TrLater("below 1 in 10,000");
  return TrLater("below 1 in a million");
}

}  // namespace review
