// How unlikely a count is by chance, and how strong a signal that makes.
#pragma once

namespace review {

// log10 of P(X >= k) for X Poisson-distributed with the given mean (mean > 0);
// 0 (a chance of one) for k at or below the mean, where only rarities matter.
double Log10PoissonTail(int k, double mean);

// log10 of P(X >= k) for X binomially distributed over n tries of chance p
// (0 < p < 1); 0 for k at or below n * p.
double Log10BinomialTail(int k, int n, double p);

// The strength of a signal whose chance, after correcting for the number of
// places it was looked for, is 10^log10Chance: 0 at a chance of one in ten or
// more, 0.5 at about one in 3,000, 1 at one in a million or less.
double StrengthOfChance(double log10Chance);

// Words for people: "about 1 in 10 to 1 in 100", "below 1 in a million", ...
// (English, marked for the catalogue: shown through Tr()).
const char* ChanceWords(double log10Chance);

}  // namespace review
