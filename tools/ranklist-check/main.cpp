// velmora-ranklist-check RANKLIST TRUTH: compares a ranklist with the board
// simulator's truth. Exit 0 when they agree, 1 when they differ, 2 when a file
// cannot be read.

#include <cstdio>
#include <string>

#include "tools/ranklist-check/ranklist_check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmora-ranklist-check RANKLIST.html TRUTH.json\n");
    return 2;
  }
  VoteCounts counted, truth;
  std::string error;
  if (!ReadRanklist(argv[1], &counted, &error) || !ReadTruth(argv[2], &truth, &error)) {
    std::fprintf(stderr, "velmora-ranklist-check: %s\n", error.c_str());
    return 2;
  }
  bool equal = false;
  std::fputs(CompareCounts(counted, truth, &equal).c_str(), stdout);
  std::puts(equal ? "The ranklist matches the simulator's truth."
                  : "The ranklist DIFFERS from the simulator's truth.");
  return equal ? 0 : 1;
}
