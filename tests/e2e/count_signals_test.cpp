// SIGINT and SIGTERM end velmora-count promptly even in the middle of a
// trickling page: the job is stopped and joined before anything it uses goes
// away (no sanitizer report), the output stays byte for byte as it was before
// that job, and no temporary file is left. Runs under ThreadSanitizer too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOldPage = "<html>the page before this job</html>\n";

struct SignalCase {
  const char* label;
  bool watch;
  int signal;
  int exitCode;  // a stopped one-off run is a failed load; --watch ends as asked
};

TEST(CountSignals, StopInTheMiddleOfATricklingPageEndsCleanlyWithinTwoSeconds) {
  const SignalCase cases[] = {
      {"one-off, SIGTERM", false, SIGTERM, 1},
      {"one-off, SIGINT", false, SIGINT, 1},
      {"watch, SIGTERM", true, SIGTERM, 0},
      {"watch, SIGINT", true, SIGINT, 0},
  };
  // Thread pages arrive in 256-byte pieces 100 ms apart: many seconds each.
  BoardSimulator sim({"--seed", "31", "--date", "2006/07/01", "--fault", "trickle", "--fault-paths",
                      "threads", "--trickle-ms", "100"});
  ASSERT_FALSE(sim.address().empty());
  const TestDirectory dir("signals");
  const fs::path output = dir / "ranklist.html";

  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(output, std::ios::binary) << kOldPage;
    std::vector<std::string> args = {"--date",      "2006/07/01",       "--board",
                                     sim.address(), "--name-list-site", sim.address() + "/",
                                     "--output",    output.string()};
    if (c.watch) args.push_back("--watch");
    ChildProcess count(VELMORA_COUNT, args, ChildOptions::CapturingStderr());
    // The first thread page is trickling in: two kilobytes have come.
    ASSERT_TRUE(count.ReadUntil("Loading threads:\n", 60s));
    ASSERT_TRUE(count.ReadUntil("/ ...", 30s));
    ASSERT_TRUE(count.ReadUntil("  2K\b\b\b\b", 30s));

    count.Signal(c.signal);
    const int exitCode = count.Wait(2s);
    EXPECT_EQ(exitCode, c.exitCode) << "within two seconds";
    if (exitCode == -1) continue;  // the destructor kills it
    const std::string errors = count.StderrText();
    for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "runtime error"}) {
      EXPECT_EQ(errors.find(report), std::string::npos) << errors;
    }
    EXPECT_EQ(errors.find("Ranklist written"), std::string::npos) << errors;
    EXPECT_EQ(ReadFileText(output), kOldPage);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path(), output) << "left behind";
    }
  }
}

}  // namespace
