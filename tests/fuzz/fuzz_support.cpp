/*
 * Prints the failed condition and its place to stderr, then aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_input.h"

namespace fuzz {

void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace fuzz
