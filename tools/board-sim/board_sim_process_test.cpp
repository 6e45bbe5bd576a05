// velmora-board-sim as a program: its one "listening on" line, its exit on
// SIGTERM and SIGINT (also while a response stalls), its truth file, its help
// and its usage errors.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tools/board-sim/testing/raw_connection.h"

namespace boardsim {
namespace {

using std::chrono::milliseconds;
using testing_support::RawConnection;

constexpr milliseconds kStartWait{10000};
constexpr milliseconds kExitWait{10000};

// The simulator started with args, its stderr collected.
class Simulator : public ChildProcess {
 public:
  explicit Simulator(const std::vector<std::string>& args)
      : ChildProcess(BOARD_SIM_BINARY, args, ChildOptions::CapturingStderr()) {}
};

// Reads the "listening on" line and returns the port, or -1 when the line
// is missing or has another shape.
int ListeningPort(ChildProcess& child) {
  std::string line;
  const std::string prefix = "listening on http://127.0.0.1:";
  // A line that ends right after the prefix is refused too, since stoi throws on an empty string.
  if (!child.ReadLine(&line, kStartWait) || line.rfind(prefix, 0) != 0 ||
      line.size() == prefix.size())
    return -1;
  const std::string port = line.substr(prefix.size());
  // Anything after the digits, a path for example, also counts as another shape; stoi alone would
  // stop at it without complaint.
  if (port.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(port);
}

// The process id in the name keeps test processes that run at the same time from sharing a file.
std::string TempPath(const char* name) {
  return testing::TempDir() + "/board_sim_" + std::to_string(getpid()) + "_" + name;
}

// Runs the program through one normal life: start, two requests, SIGTERM, exit status 0. Port 0
// makes the system choose, so the test does not depend on a particular port being free, and the
// printed line is how it learns the number.
TEST(BoardSimProcessTest, StartsOnAFreePortServesAndStopsOnSigterm) {
  const std::string truthFile = TempPath("truth.json");
  Simulator child(
      {"--port", "0", "--date", "2006/03/05", "--posts-per-thread", "30", "--truth", truthFile});
  const int port = ListeningPort(child);
  ASSERT_GT(port, 0);

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2, 0);
  client.set_read_timeout(5, 0);
  const auto index = client.Get("/vote/subback.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  const auto truth = client.Get("/truth.json");
  ASSERT_TRUE(truth);
  // The file named by --truth and the served page must hold the same bytes, so checking the fields
  // of one covers both.
  EXPECT_EQ(truth->body, ReadFileText(truthFile));
  const auto json = nlohmann::json::parse(truth->body);
  EXPECT_EQ(json["date"], "2006/03/05");
  EXPECT_EQ(json["maxNamesPerVote"], 8);
  EXPECT_EQ(json["nameListApplies"], true);

  // ListeningPort has already consumed the first line, so the output left must be empty.
  child.Signal(SIGTERM);
  EXPECT_EQ(child.ReadAll(kExitWait), "");  // the one line and nothing else
  EXPECT_EQ(child.Wait(kExitWait), 0);
  std::remove(truthFile.c_str());
}

// The stall is set to 600 seconds and the exit must come within 5, so a shutdown that waits for
// the response to finish fails here. A raw connection lets the test stop reading after the
// headers, where an ordinary HTTP client call would block waiting for the rest.
TEST(BoardSimProcessTest, SigintStopsPromptlyWhileAResponseStalls) {
  Simulator child(
      {"--port", "0", "--posts-per-thread", "20", "--fault", "stall", "--stall-seconds", "600"});
  const int port = ListeningPort(child);
  ASSERT_GT(port, 0);
  RawConnection raw(port);
  ASSERT_TRUE(raw.Get("/vote/subback.html"));
  // Waits for the end of the header block, so the signal arrives once the response is under way
  // and not before the request is handled.
  ASSERT_TRUE(
      raw.ReadUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; },
                    milliseconds(5000)));
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait(milliseconds(5000)), 0);
  EXPECT_TRUE(raw.WaitForClose(milliseconds(3000)));
}

// Both truth fields depend on the date or the options: with no override 2006/09/30 gives 1 name
// and 2006/07/31 gives 8, and --count-max-names 3 replaces that 8. Either --no-count-name-list or
// --missing-name-list turns nameListApplies false.
TEST(BoardSimProcessTest, TruthFollowsTheCountingOptions) {
  const struct {
    std::vector<std::string> args;
    int maxNames;
    bool listApplies;
  } cases[] = {
      {{"--date", "2006/09/30"}, 1, true},
      {{"--date", "2006/07/31"}, 8, true},
      {{"--date", "2006/07/31", "--count-max-names", "3", "--no-count-name-list"}, 3, false},
      {{"--date", "2006/07/31", "--missing-name-list"}, 8, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--port", "0", "--posts-per-thread", "20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Simulator child(args);
    const int port = ListeningPort(child);
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5, 0);
    const auto truth = client.Get("/truth.json");
    ASSERT_TRUE(truth);
    const auto json = nlohmann::json::parse(truth->body);
    EXPECT_EQ(json["maxNamesPerVote"], c.maxNames) << args.back();
    EXPECT_EQ(json["nameListApplies"], c.listApplies) << args.back();
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(kExitWait), 0);
  }
}

// The fragments are searched for one by one across the whole help text, so a name and its default
// can be listed apart and the spacing between them does not matter.
TEST(BoardSimProcessTest, HelpListsEveryOptionWithItsDefault) {
  Simulator child({"--help"});
  const std::string help = child.ReadAll(kExitWait);
  ASSERT_EQ(child.Wait(kExitWait), 0);
  for (const char* option : {"--seed UINT=1",
                             "--date TEXT=today",
                             "--vote-threads",
                             "=6",
                             "--posts-per-thread",
                             "=300",
                             "--names",
                             "=40",
                             "--groups",
                             "=4",
                             "--count-max-names",
                             "--count-name-list",
                             "--no-count-name-list",
                             "--missing-name-list",
                             "--truth",
                             "--port",
                             "=8606",
                             "--live",
                             "--live-seconds",
                             "=60",
                             "--fault TEXT",
                             "=none",
                             "--fault-rate",
                             "--fault-status",
                             "=503",
                             "--fault-paths",
                             "=all",
                             "--stall-seconds",
                             "=600",
                             "--trickle-ms",
                             "=50",
                             "--retry-after",
                             "=120",
                             "--latency",
                             "--bandwidth",
                             "--no-keep-alive",
                             "--no-gzip",
                             "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST(BoardSimProcessTest, VersionNamesTheProgramAndItsCopyright) {
  Simulator child({"--version"});
  const std::string version = child.ReadAll(kExitWait);
  ASSERT_EQ(child.Wait(kExitWait), 0);
  EXPECT_TRUE(version.starts_with("velmora-board-sim ")) << version;
  EXPECT_NE(version.find("\nCopyright (C) 2026 the Velmora06Counter developers.\n"),
            std::string::npos)
      << version;
}

// Covers values out of range, text that does not parse, an unknown option and a pair of options
// refused together; each must end in status 2 with some message on stderr.
TEST(BoardSimProcessTest, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--vote-threads", "0"}, {"--posts-per-thread", "1001"}, {"--date", "2006/02/30"},
      {"--date", "yesterday"}, {"--fault", "explode"},         {"--names", "7", "--groups", "4"},
      {"--fault-rate", "1.5"}, {"--no-such-option"},           {"--fault-status", "101"},
      {"--latency", "-1"},     {"--bandwidth", "fast"},
  };
  for (const auto& args : cases) {
    Simulator child(args);
    EXPECT_EQ(child.Wait(kExitWait), 2) << args[0];
    EXPECT_FALSE(child.StderrText().empty()) << args[0];
  }
}

// The first simulator stays running while the second is told to take its port. Status 1 sets this
// run-time failure apart from the 2 of usage errors, and the message must name the cause and
// mention --port 0.
TEST(BoardSimProcessTest, BusyPortIsReportedAsAFailure) {
  Simulator first({"--port", "0", "--posts-per-thread", "20"});
  const int port = ListeningPort(first);
  ASSERT_GT(port, 0);
  Simulator second({"--port", std::to_string(port), "--posts-per-thread", "20"});
  EXPECT_EQ(second.Wait(kExitWait), 1);
  const std::string errors = second.StderrText();
  EXPECT_NE(errors.find("cannot listen"), std::string::npos);
  // strerror supplies the system's own wording, so the test does not fix the text itself.
  EXPECT_NE(errors.find(std::strerror(EADDRINUSE)), std::string::npos) << errors;
  EXPECT_NE(errors.find("--port 0"), std::string::npos);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(kExitWait), 0);
}

}  // namespace
}  // namespace boardsim
