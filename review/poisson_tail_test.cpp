/*
 * Compares the tail with a plain sum of its terms, then pins the edges: counts at or below the
 * mean, a tail too small for a double to hold before the logarithm is taken, and both ends of the
 * strength scale.
 */
#include "review/poisson_tail.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PoissonTailTest, MatchesTheSumOfItsTerms) {
  // Every k lies above its mean, since the function returns 0 otherwise and would not match the
  // sum.
  const struct {
    int k;
    double mean;
  } cases[] = {{1, 0.5}, {3, 0.5}, {5, 1.0}, {10, 2.5}, {30, 4.0}, {60, 30.0}};
  for (const auto& c : cases) {
    double tail = 0;
    for (int j = c.k; j < c.k + 400; ++j) {
      tail += std::exp(j * std::log(c.mean) - c.mean - std::lgamma(j + 1.0));
    }
    EXPECT_NEAR(review::Log10PoissonTail(c.k, c.mean), std::log10(tail), 1e-9)
        << c.k << " " << c.mean;
  }
  EXPECT_EQ(review::Log10PoissonTail(0, 3.0), 0);
  EXPECT_EQ(review::Log10PoissonTail(3, 3.0), 0);  // at the mean: no rarity
  // Far in the tail the result stays finite.
  EXPECT_LT(review::Log10PoissonTail(400, 0.01), -700);
}

TEST(PoissonTailTest, StrengthRisesWithRarity) {
  EXPECT_EQ(review::StrengthOfChance(-0.5), 0);
  // (3.5 - 1) / 5 = 0.5; the values on either side of this one are clamped, from -0.1 to 0 and
  // from 1.6 to 1.
  EXPECT_NEAR(review::StrengthOfChance(-3.5), 0.5, 1e-12);
  EXPECT_EQ(review::StrengthOfChance(-9), 1);
}

}  // namespace
