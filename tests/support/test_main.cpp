#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  // The programs log with unbuffered printf; tests that capture stdout rely on
  // every write reaching the descriptor at once.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
