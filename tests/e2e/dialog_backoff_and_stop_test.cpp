// The desktop dialog against the board simulator when the board fails: its
// automatic reloads back off as velmora-count --watch does (Retry-After
// included) instead of asking every 10 seconds, and a reload held by a
// stalled page can be stopped at once, ending as a failed reload ends.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/counter_dlg.h"
#include "app/resource.h"
#include "board/env.h"
#include "board/page_fetcher.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/output_capture.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;

class DialogAgainstAFailingBoard : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sim_.address().empty());
    env_.limits = {5, 60, 600};  // a stall outlasts every test's deadline
    PointAt(env_, sim_.address());
    dialog_ = std::make_unique<CCounterDlg>(desktop_, env_);
    dialog_->Create();
  }
  void TearDown() override {
    dialog_.reset();
    desktop_.RunPosted();
  }

  FakeDialogWindow& W() { return *static_cast<FakeDialogWindow*>(dialog_->window()); }
  // Until the started job has ended and its end has reached the dialog.
  bool JobEndReachesTheDialog(std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (desktop_.RunPosted() == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // Starts what start does and waits for its end; false when no job started.
  template <class Start>
  bool RunJob(Start start) {
    start();
    if (!dialog_->session().IsBusy()) return false;
    return JobEndReachesTheDialog();
  }

  BoardSimulator sim_{{"--seed", "31", "--vote-threads", "3", "--posts-per-thread", "40"}};
  FakeDesktop desktop_;
  Env env_;
  std::unique_ptr<CCounterDlg> dialog_;
};

// A board answering 503 with Retry-After 120: the retry waits 120 seconds,
// the 10-second timer starts nothing meanwhile, and a success ends the wait.
// Failures without Retry-After wait 10, then 20 seconds, as --watch does.
TEST_F(DialogAgainstAFailingBoard, FailedReloadsBackOffAsTheCommandLineDoes) {
  StdoutCapture quiet;
  ASSERT_TRUE(sim_.SetFault("status 503 index"));
  ASSERT_TRUE(RunJob([&] { W().Click(IDC_RELOAD_NOW); }));
  EXPECT_EQ(W().TimerPeriod(kRetryTimerId), 120000u) << "the board's Retry-After";
  EXPECT_NE(W().Title().find(" reload failed: HTTP 503 Service Unavailable; next try "),
            std::string::npos)
      << W().Title();

  // The cache is long due, yet the timer's ticks wait for the retry.
  const SYSTEMTIME now = LocalTimeNow();
  const FixedLocalClock aYearOn(At(now.wYear + 1, 1, 1, 12));
  env_.clock = aYearOn;
  for (int tick = 0; tick < 3; ++tick) {
    W().Tick(kReloadTimerId);
    EXPECT_FALSE(dialog_->session().IsBusy()) << "a due tick started a reload while backing off";
  }

  // The retry: Retry-After again outweighs the back-off's 20 seconds.
  ASSERT_TRUE(RunJob([&] { W().Tick(kRetryTimerId); }));
  EXPECT_EQ(W().TimerPeriod(kRetryTimerId), 120000u);

  // The board is back: the retry loads, and the wait is over.
  ASSERT_TRUE(sim_.SetFault("none"));
  ASSERT_TRUE(RunJob([&] { W().Tick(kRetryTimerId); }));
  EXPECT_FALSE(W().HasTimer(kRetryTimerId));
  EXPECT_FALSE(dialog_->backoff().Waiting());
  EXPECT_NE(W().Title().find(" loaded - Velmora06Counter"), std::string::npos) << W().Title();

  // A board that resets connections sends no Retry-After: 10 s, then 20 s.
  ASSERT_TRUE(sim_.SetFault("reset index"));
  ASSERT_TRUE(RunJob([&] { W().Click(IDC_RELOAD_NOW); }));
  EXPECT_EQ(W().TimerPeriod(kRetryTimerId), 10000u);
  ASSERT_TRUE(RunJob([&] { W().Tick(kRetryTimerId); }));
  EXPECT_EQ(W().TimerPeriod(kRetryTimerId), 20000u);
  // Reload now does not wait for the back-off.
  ASSERT_TRUE(RunJob([&] { W().Click(IDC_RELOAD_NOW); }));
  EXPECT_EQ(W().TimerPeriod(kRetryTimerId), 40000u);
  quiet.Finish();
}

// A reload held by a stalled index page ends at once on "Stop reload" (the
// tray menu's, then Shift+F5's), as a failed reload ends: the cache as it
// was, the next reload free to start.
TEST_F(DialogAgainstAFailingBoard, StopEndsAStalledReloadAtOnce) {
  StdoutCapture quiet;
  ASSERT_TRUE(RunJob([&] { W().Click(IDC_RELOAD_NOW); }));
  const size_t threads = dialog_->session().LiveCache().threads.size();
  ASSERT_GT(threads, 0u);
  const SYSTEMTIME loaded = dialog_->session().LiveCache().loadTime;
  W().UserMinimizes();

  ASSERT_TRUE(sim_.SetFault("stall index"));
  const std::function<void()> stops[] = {
      [&] {
        desktop_.menuChoice = "&Stop reload";
        dialog_->SendTrayNotify(kTrayIconId, WM_RBUTTONUP);
      },
      [&] { W().PressCommandKey(ID_STOP_RELOAD); },
  };
  for (const auto& stop : stops) {
    W().Click(IDC_RELOAD_NOW);
    ASSERT_TRUE(dialog_->session().IsBusy());
    // Held by the stall: a reload of this small day takes milliseconds.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(dialog_->session().IsBusy());
    stop();
    EXPECT_TRUE(JobEndReachesTheDialog(5s)) << "the stop waited for the 60-second stall limit";
    EXPECT_FALSE(dialog_->session().IsBusy());
    EXPECT_EQ(dialog_->session().LiveCache().threads.size(), threads);
    EXPECT_EQ(SystemTimeToSeconds(dialog_->session().LiveCache().loadTime),
              SystemTimeToSeconds(loaded))
        << "the cache is as a failed reload leaves it";
    EXPECT_NE(desktop_.LiveIcon()->tip.find(" reload stopped; next try "), std::string::npos)
        << desktop_.LiveIcon()->tip;
    EXPECT_TRUE(desktop_.LiveIcon()->messages.empty()) << "the user's own stop is no news";
  }
  // Stop while nothing runs does nothing; the next reload runs free of the stop.
  W().PressCommandKey(ID_STOP_RELOAD);
  ASSERT_TRUE(sim_.SetFault("none"));
  ASSERT_TRUE(RunJob([&] { W().Click(IDC_RELOAD_NOW); }));
  EXPECT_NE(desktop_.LiveIcon()->tip.find(" loaded"), std::string::npos)
      << desktop_.LiveIcon()->tip;
  const std::string log = quiet.Finish();
  EXPECT_EQ(log.find("cannot fetch"), std::string::npos) << "a stopped fetch is no failure to tell";
}

}  // namespace
