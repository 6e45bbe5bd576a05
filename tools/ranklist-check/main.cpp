// velmora-ranklist-check RANKLIST TRUTH: compares a ranklist with the board
// simulator's truth. Exit 0 when they agree, 1 when they differ, 2 when a file
// cannot be read or the arguments are wrong.

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/ranklist-check/ranklist_check.h"

namespace {

constexpr const char* kUsage = "Usage: velmora-ranklist-check RANKLIST.html TRUTH.json\n";
constexpr const char* kHelp =
    "Compares a ranklist written by velmora-count with the ground truth that\n"
    "velmora-board-sim wrote (--truth FILE) and prints the counters side by side.\n"
    "\n"
    "Exit 0 when they agree, 1 when they differ, 2 when a file cannot be read or\n"
    "the arguments are wrong.\n"
    "\n"
    "Options:\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n";
// VELMORA_VERSION must expand to a string literal, because it is joined with the literals on
// either side into one constant.
constexpr const char* kVersion = "velmora-ranklist-check " VELMORA_VERSION
                                 "\n"
                                 "Copyright (C) 2026 the Velmora06Counter developers.\n";

}  // namespace

int main(int argc, char** argv) {
  // Both options count only as the sole argument. With a second argument, as in "--help x", argc
  // is 3 and the two words are taken as file paths.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kVersion, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    std::fputs("Run 'velmora-ranklist-check --help' for more.\n", stderr);
    return 2;
  }
  VoteCounts counted, truth;
  std::string error;
  // The || stops at the first failure, so the truth file is not opened when the ranklist fails,
  // and error holds the message of the reader that returned false.
  if (!ReadRanklist(argv[1], &counted, &error) || !ReadTruth(argv[2], &truth, &error)) {
    std::fprintf(stderr, "velmora-ranklist-check: %s\n", error.c_str());
    return 2;
  }
  // CompareCounts sets equal while it builds the report, so its call has to finish before the
  // verdict and the exit code are chosen. Report and verdict go to stdout, errors to stderr.
  bool equal = false;
  std::fputs(CompareCounts(counted, truth, &equal).c_str(), stdout);
  std::puts(equal ? "The ranklist matches the simulator's truth."
                  : "The ranklist DIFFERS from the simulator's truth.");
  return equal ? 0 : 1;
}
