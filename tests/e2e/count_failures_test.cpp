// velmora-count when things go wrong, as cron and scripts meet it: a failed
// load keeps the last good page and says why on stderr; a closed stdout, a
// file size limit or a failing allocation never loses or cuts the ranklist;
// --watch backs off after failures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/output_file.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_board.h"
#include "tests/support/file_text.h"
#include "tests/support/job_log_lines.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/test_directory.h"
#include "tools/ranklist-check/ranklist_check.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOldPage = "<html>the last good ranklist</html>\n";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The line of text that starts with prefix; empty when there is none.
std::string LineStartingWith(const std::string& text, const std::string& prefix) {
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') return text.substr(at, text.find('\n', at) - at);
  }
  return "";
}

class CountFailuresTest : public testing::Test {
 protected:
  void SetUp() override { output_ = (dir_ / "ranklist.html").string(); }

  void WriteOldPage() { std::ofstream(output_, std::ios::binary) << kOldPage; }

  void ExpectNoTemporaryFile() {
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      EXPECT_EQ(entry.path().filename().string().find(kTemporaryFilePrefix), std::string::npos)
          << "temporary file left: " << entry.path();
    }
  }

  static std::vector<std::string> Against(const std::string& address,
                                          std::vector<std::string> args) {
    args.insert(args.end(), {"--board", address, "--name-list-site", address + "/"});
    return args;
  }

  struct Outcome {
    int exitCode = -1;
    std::string log;     // stdout
    std::string errors;  // stderr
  };
  Outcome RunCount(std::vector<std::string> args, ChildOptions options = {}) {
    args.insert(args.end(), {"--output", output_});
    options.captureStderr = true;
    ChildProcess count(VELMORA_COUNT, args, options);
    Outcome outcome;
    outcome.log = count.ReadAll(120s);
    outcome.exitCode = count.Wait(10s);
    outcome.errors = count.StderrText();
    return outcome;
  }

  TestDirectory dir_{"failures"};
  std::string output_;
};

// A loopback port that refuses connections: bound, so no other program takes
// it while the test runs, but never listening.
class RefusingPort {
 public:
  RefusingPort() {
    uint16_t port = 0;
    fd_ = LoopbackSocket(-1, &port);
    if (fd_ >= 0) address_ = "http://127.0.0.1:" + std::to_string(port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  // Empty when no port could be bound.
  const std::string& address() const { return address_; }

 private:
  int fd_ = -1;
  std::string address_;
};

enum class Board { kUnreachable, kBusy, kStalling, kNoNameList, kEmptyNameList };

struct FailureCase {
  const char* label;
  Board board;
  int exitCode;
  const char* failedPath;  // the fetch the stderr line names; nullptr: none fails
  const char* cause;       // a word of its cause (lower case)
  const char* lastLine;    // a line of stderr that must be there (prefix)
  bool keepsOldPage;
};

TEST_F(CountFailuresTest, FailedLoadSaysWhyAndKeepsTheLastGoodPage) {
  const FailureCase cases[] = {
      {"board unreachable", Board::kUnreachable, 1, "/vote/subback.html", "connect",
       "velmora-count: the load failed; kept the old ", true},
      {"503 with Retry-After", Board::kBusy, 1, "/vote/subback.html", "503",
       "velmora-count: the load failed; kept the old ", true},
      {"stalled index", Board::kStalling, 1, "/vote/subback.html", "stall",
       "velmora-count: the load failed; kept the old ", true},
      {"name list missing", Board::kNoNameList, 0, "/a06/p0702.html", "404",
       "velmora-count: warning: no name list for 07/02 (", false},
      {"name list empty", Board::kEmptyNameList, 0, nullptr, "",
       "velmora-count: warning: the name list for 07/02 at ", false},
  };
  std::string transcript;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteOldPage();
    std::unique_ptr<BoardSimulator> sim;
    std::unique_ptr<FakeBoard> fake;
    RefusingPort refusing;
    std::string address = refusing.address();
    std::vector<std::string> extra = {"--connect-timeout", "5"};
    if (c.board == Board::kBusy) {
      sim = std::make_unique<BoardSimulator>(
          std::vector<std::string>{"--seed", "20", "--date", "2006/07/02", "--fault", "status",
                                   "--fault-status", "503", "--retry-after", "120"});
      address = sim->address();
    } else if (c.board == Board::kStalling) {
      sim = std::make_unique<BoardSimulator>(
          std::vector<std::string>{"--seed", "21", "--date", "2006/07/02", "--fault", "stall",
                                   "--fault-paths", "index", "--stall-seconds", "30"});
      address = sim->address();
      extra = {"--stall-timeout", "1"};
    } else if (c.board == Board::kNoNameList) {
      sim = std::make_unique<BoardSimulator>(
          std::vector<std::string>{"--seed", "22", "--date", "2006/07/02", "--missing-name-list"});
      address = sim->address();
    } else if (c.board == Board::kEmptyNameList) {
      // A list page that names nobody, beside a board with one vote thread.
      fake = std::make_unique<FakeBoard>();
      fake->SetIndex({"1151742900"});
      fake->SetThread("1151742900", {{"2006/07/02", "12:00:00"}});
      fake->SetPage("/a06/p0702.html", "<html><body>\n</body></html>\n");
      address = fake->Url("");
    }
    ASSERT_FALSE(address.empty()) << "no board to run against";
    extra.insert(extra.end(), {"--date", "2006/07/02"});

    const Outcome outcome = RunCount(Against(address, extra));
    transcript += std::string("--- ") + c.label + " (exit " + std::to_string(outcome.exitCode) +
                  ")\n" + outcome.errors;

    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.errors;
    if (c.failedPath) {
      const std::string fetchLine =
          LineStartingWith(outcome.errors, "velmora-count: cannot fetch " + address + c.failedPath);
      EXPECT_FALSE(fetchLine.empty()) << outcome.errors;
      EXPECT_NE(Lower(fetchLine).find(c.cause), std::string::npos) << fetchLine;
    } else {
      EXPECT_EQ(outcome.errors.find("cannot fetch"), std::string::npos) << outcome.errors;
    }
    EXPECT_FALSE(LineStartingWith(outcome.errors, c.lastLine).empty()) << outcome.errors;
    EXPECT_TRUE(outcome.log.ends_with(c.exitCode == 0 ? kLoadingSucceeded : kLoadingFailed))
        << outcome.log;
    EXPECT_EQ(outcome.log.find("velmora-count"), std::string::npos) << "stdout is the log alone";
    if (c.keepsOldPage) {
      EXPECT_EQ(ReadFileText(output_), kOldPage);
    } else {
      VoteCounts counted;
      std::string error;
      EXPECT_TRUE(ReadRanklist(output_, &counted, &error)) << error;
    }
    ExpectNoTemporaryFile();
  }
  // The closing note quotes these.
  std::printf("%s", transcript.c_str());
}

TEST_F(CountFailuresTest, ClosedStdoutNeverLosesTheRanklist) {
  BoardSimulator sim({"--seed", "23", "--date", "2006/07/01"});
  ASSERT_FALSE(sim.address().empty());
  ChildOptions options;
  options.captureStderr = true;
  ChildProcess count(VELMORA_COUNT,
                     Against(sim.address(), {"--date", "2006/07/01", "--output", output_}),
                     options);
  std::string line;
  ASSERT_TRUE(count.ReadLine(&line, 30s));
  ASSERT_TRUE(count.ReadLine(&line, 30s));
  count.CloseStdout();  // as "velmora-count | head -2" does
  EXPECT_EQ(count.Wait(60s), 0) << count.StderrText();
  EXPECT_NE(count.StderrText().find("Ranklist written to " + output_), std::string::npos);
  VoteCounts counted;
  std::string error;
  ASSERT_TRUE(ReadRanklist(output_, &counted, &error)) << error;
  EXPECT_GT(counted.validVotes, 0);
}

TEST_F(CountFailuresTest, FileSizeLimitExitsTwoAndKeepsTheOldFile) {
  BoardSimulator sim({"--seed", "24", "--date", "2006/07/01"});
  ASSERT_FALSE(sim.address().empty());
  WriteOldPage();
  ChildOptions options;
  options.fileSizeLimitBytes = 2048;  // the day's ranklist is larger
  const Outcome outcome = RunCount(Against(sim.address(), {"--date", "2006/07/01"}), options);
  EXPECT_EQ(outcome.exitCode, 2) << outcome.errors;
  EXPECT_NE(outcome.errors.find("File too large"), std::string::npos) << outcome.errors;
  EXPECT_EQ(outcome.errors.find("Ranklist written"), std::string::npos) << outcome.errors;
  EXPECT_EQ(ReadFileText(output_), kOldPage);
  ExpectNoTemporaryFile();
}

// A library preloaded into velmora-count makes one allocation fail: the Nth
// after the output's temporary file was created, or the Nth of the whole run
// (from main's first call on: the command line, the worker's start, the job,
// the count, the write). Whatever fails, velmora-count ends with a message
// and exit 1 or 2, never an abort, and leaves no temporary file and the old
// page untouched; or it copes and writes a whole ranklist.
TEST_F(CountFailuresTest, FailedAllocationAnywhereEndsWithOneOrTwoAndLeavesNoTemporaryFile) {
#ifndef VELMORA_FAILING_ALLOC
  GTEST_SKIP() << "the allocation shim cannot be preloaded into sanitizer builds";
#else
  BoardSimulator sim({"--seed", "25", "--date", "2006/07/01"});
  ASSERT_FALSE(sim.address().empty());
  const struct {
    const char* from;
    std::vector<int> allocations;
  } sweeps[] = {
      {"fchmod", {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987}},
      {"setvbuf",
       {0, 30, 100, 300, 600, 1500, 3000, 4500, 6000, 8000, 10000, 11200, 12000, 16000, 24000,
        40000}},
  };
  for (const auto& sweep : sweeps) {
    int failedRuns = 0;
    for (int n : sweep.allocations) {
      SCOPED_TRACE(std::string("allocation ") + std::to_string(n) + " from " + sweep.from);
      WriteOldPage();
      ChildOptions options;
      options.environment = {"LD_PRELOAD=" VELMORA_FAILING_ALLOC,
                             "VELMORA_FAIL_ALLOCATION=" + std::to_string(n),
                             std::string("VELMORA_FAIL_ALLOCATION_FROM=") + sweep.from};
      const Outcome outcome = RunCount(Against(sim.address(), {"--date", "2006/07/01"}), options);
      ExpectNoTemporaryFile();
      if (outcome.exitCode == 0) {
        VoteCounts counted;
        std::string error;
        EXPECT_TRUE(ReadRanklist(output_, &counted, &error)) << error;
        continue;
      }
      ++failedRuns;
      EXPECT_TRUE(outcome.exitCode == 1 || outcome.exitCode == 2)
          << "exit " << outcome.exitCode << "\n"
          << outcome.errors;
      EXPECT_NE(outcome.errors.find("velmora-count: "), std::string::npos) << outcome.errors;
      EXPECT_EQ(ReadFileText(output_), kOldPage);
    }
    EXPECT_GT(failedRuns, 0) << "no injected failure from " << sweep.from << " hit";
  }
#endif
}

// --watch against a board that keeps failing: the next try waits 10 s, then
// 20 s (not every tick), or what Retry-After asks for when that is longer.
TEST_F(CountFailuresTest, WatchBacksOffAfterFailedJobs) {
  {
    // No Retry-After (the simulator sends none for 0): the back-off alone.
    BoardSimulator sim({"--seed", "26", "--date", "2006/07/01", "--fault", "status",
                        "--fault-status", "503", "--retry-after", "0", "--fault-paths", "index"});
    ASSERT_FALSE(sim.address().empty());
    ChildProcess count(
        VELMORA_COUNT,
        Against(sim.address(), {"--watch", "--date", "2006/07/01", "--output", output_}),
        ChildOptions::CapturingStderr());
    count.DiscardOutput();
    EXPECT_TRUE(count.WaitForStderr("the reload failed; next try in 10 s, at ", 30s));
    EXPECT_TRUE(count.WaitForStderr("the reload failed; next try in 20 s, at ", 30s));
    count.Signal(SIGTERM);
    EXPECT_EQ(count.Wait(10s), 0);
    const std::string errors = count.StderrText();
    // One failed index fetch per job: two jobs in the ten-plus seconds.
    const std::string failedIndex = "cannot fetch " + sim.address() + "/vote/subback.html";
    size_t fetches = 0;
    for (size_t at = errors.find(failedIndex); at != std::string::npos;
         at = errors.find(failedIndex, at + 1)) {
      ++fetches;
    }
    EXPECT_EQ(fetches, 2u) << errors;
  }
  {
    BoardSimulator sim({"--seed", "27", "--date", "2006/07/01", "--fault", "status",
                        "--fault-status", "429", "--retry-after", "45"});
    ASSERT_FALSE(sim.address().empty());
    ChildProcess polite(VELMORA_COUNT, Against(sim.address(), {"--watch", "--output", output_}),
                        ChildOptions::CapturingStderr());
    polite.DiscardOutput();
    EXPECT_TRUE(polite.WaitForStderr("the reload failed; next try in 45 s, at ", 30s));
    polite.Signal(SIGINT);
    EXPECT_EQ(polite.Wait(10s), 0);
  }
}

}  // namespace
