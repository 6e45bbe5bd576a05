// What velmora-count reads besides the board: the --dismiss file must be a
// regular file within 1 MiB, refused at once (exit 2, before any fetch)
// otherwise; in --watch a file that turns bad is told and its last good
// content kept, SIGTERM still answered at once. And an output that turns into
// a stranger's link during --watch is left alone with a warning.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/support/child_process.h"
#include "tests/support/fake_board.h"
#include "tests/support/file_text.h"
#include "tests/support/input_paths.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr size_t kDismissFileBytes = 1 << 20;

class CountInputFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    board_.SetIndex({"1151742900"});
    board_.SetThread("1151742900", {{"2006/07/02", "12:00:00"}});
  }
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {
        "--date",       "2006/07/02", "--no-name-list",          "--board",
        board_.Url(""), "--output",   (dir_ / "r.html").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  TestDirectory dir_{"count-input-files"};
  FakeBoard board_;
};

TEST_F(CountInputFilesTest, TheDismissFileIsARegularFileWithinItsBound) {
  std::string skipped;
  const auto cases = InputPathCases(dir_.path(), "# none yet\n", kDismissFileBytes, &skipped);
  if (!skipped.empty()) std::cout << skipped << "\n";
  for (const InputPathCase& c : cases) {
    SCOPED_TRACE(c.label);
    board_.ResetRequests();
    ChildProcess count(VELMORA_COUNT, Args({"--dismiss", c.path.string()}),
                       ChildOptions::CapturingStderr());
    const std::string log = count.ReadAll(60s);
    const int exitCode = count.Wait(10s);
    const std::string errors = count.StderrText();
    if (c.refusal.empty()) {
      EXPECT_EQ(exitCode, 0) << errors;
      continue;
    }
    EXPECT_EQ(exitCode, 2) << errors;
    EXPECT_NE(errors.find("velmora-count: cannot read the --dismiss file " + c.path.string() +
                          ": " + c.refusal),
              std::string::npos)
        << errors;
    EXPECT_EQ(board_.Requests(FakeBoard::kIndexPath), 0) << "refused before any fetch";
    EXPECT_EQ(log, "");
  }
}

// Root makes links of another user's; for anyone else the case is skipped.
constexpr uid_t kStranger = 54321;

bool PlantStrangersLink(const fs::path& link, const fs::path& target) {
  fs::create_symlink(target, link);
  return lchown(link.c_str(), kStranger, static_cast<gid_t>(-1)) == 0;
}

TEST_F(CountInputFilesTest, AStrangersLinkAsOutputIsRefusedBeforeAnyFetch) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user; skipped";
  fs::permissions(dir_.path(), fs::perms::all | fs::perms::sticky_bit);
  ASSERT_TRUE(PlantStrangersLink(dir_ / "audit.html", dir_ / "elsewhere"));
  ChildProcess count(VELMORA_COUNT, Args({"--audit", (dir_ / "audit.html").string()}),
                     ChildOptions::CapturingStderr());
  count.ReadAll(60s);
  EXPECT_EQ(count.Wait(10s), 2);
  EXPECT_NE(count.StderrText().find("--audit " + (dir_ / "audit.html").string() +
                                    " is refused: it is a symbolic link owned by uid 54321"),
            std::string::npos)
      << count.StderrText();
  EXPECT_EQ(board_.Requests(FakeBoard::kIndexPath), 0);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

// --watch against a board whose index is gone, so that a job (and with it a
// read of the dismiss file and a write of the outputs) comes every back-off.
// Between two jobs the dismiss file becomes a FIFO with no writer, which
// once blocked the next count and with it SIGTERM; and, where the test may
// make one, the audit page becomes a stranger's link.
TEST_F(CountInputFilesTest, InWatchABadInputIsToldAndSigtermAnsweredAtOnce) {
  board_.RemovePage(FakeBoard::kIndexPath);
  const fs::path dismiss = dir_ / "dismiss.txt";
  const fs::path audit = dir_ / "audit.html";
  std::ofstream(dismiss) << "# none yet\n";
  ChildProcess count(VELMORA_COUNT,
                     Args({"--watch", "--dismiss", dismiss.string(), "--audit", audit.string()}),
                     ChildOptions::CapturingStderr());
  count.DiscardOutput();
  ASSERT_TRUE(count.WaitForStderr("the reload failed; next try in 10 s", 30s))
      << count.StderrText();

  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::rename(dir_ / "fifo", dismiss);
  const bool linkPlanted =
      geteuid() == 0 && fs::remove(audit) && PlantStrangersLink(audit, dir_ / "elsewhere");
  if (!linkPlanted) std::cout << "only root can give a link to another user; link part skipped\n";

  EXPECT_TRUE(count.WaitForStderr("the reload failed; next try in 20 s", 30s))
      << count.StderrText();
  const std::string said = count.StderrText();
  EXPECT_NE(said.find("velmora-count: warning: cannot read the --dismiss file " + dismiss.string() +
                      ": it is a FIFO, not a regular file; the clusters it named before stay "
                      "dismissed"),
            std::string::npos)
      << said;
  if (linkPlanted) {
    EXPECT_NE(said.find("cannot write " + audit.string() +
                        ": it is a symbolic link owned by uid "
                        "54321"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(audit));
  }

  // Answered within a second; the bound leaves room for a loaded machine.
  count.Signal(SIGTERM);
  EXPECT_EQ(count.Wait(3s), 0) << count.StderrText();
}

}  // namespace
