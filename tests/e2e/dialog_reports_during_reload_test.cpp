// The dialog's two threads against the board simulator: reload jobs run on the
// worker while the dialog's thread reads the settings, ticks the timer and
// makes View reports (each taking a snapshot). Built under ThreadSanitizer
// too (label tsan): the live cache, the options and the flags are shared.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/counter_dlg.h"
#include "app/resource.h"
#include "board/env.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/test_env.h"

using namespace std::chrono_literals;

namespace {

TEST(DialogReportsDuringReload, SnapshotsWhileJobsRunSeeOnlyFinishedJobs) {
  InitOffscreenApplication();
  // A small day behind a slow link, so that every job spans many reports.
  BoardSimulator sim({"--seed", "41", "--date", "2006/07/01", "--vote-threads", "4",
                      "--posts-per-thread", "200", "--latency", "20"});
  ASSERT_FALSE(sim.address().empty());
  Env env;
  PointAt(env, sim.address());
  TestQtDesktop desktop;
  {
    CCounterDlg dialog(desktop, env);
    dialog.Create();
    DialogWindow& window = *dialog.window();
    dialog.SetDlgItemText(IDC_DATE, "2006/07/01");
    const size_t succeededBefore = Occurrences(LogConsoleText(desktop), "Loading succeeded");

    constexpr int kJobs = 3;
    int reportsWhileBusy = 0;
    for (int job = 0; job < kJobs; ++job) {
      ClickDlgItem(window, IDC_RELOAD_NOW);
      ASSERT_TRUE(dialog.session().IsBusy());
      ASSERT_TRUE(ProcessEventsUntil(
          [&] {
            // The dialog's side of the race: settings, timer and reports.
            ClickDlgItem(window, IDC_USE_PROXY);
            dialog.OnTimer(kReloadTimerId);
            const bool busy = dialog.session().IsBusy();
            const size_t threadsBefore = dialog.snapshotCache().threads.size();
            ClickDlgItem(window, IDC_VIEW_RANKLIST);
            if (busy) {
              ++reportsWhileBusy;
              // While the job runs the snapshot stays as the last job left it.
              EXPECT_EQ(dialog.snapshotCache().threads.size(), threadsBefore);
            }
            return !dialog.session().IsBusy();
          },
          60s));
    }
    // The first report after the last job takes its data.
    ClickDlgItem(window, IDC_VIEW_RANKLIST);
    EXPECT_EQ(Occurrences(LogConsoleText(desktop), "Loading succeeded") - succeededBefore,
              size_t(kJobs));
    EXPECT_GT(reportsWhileBusy, kJobs);
    EXPECT_FALSE(dialog.snapshotCache().threads.empty());
    ASSERT_FALSE(desktop.opened.empty());
    const std::string last = ReadFileText(desktop.opened.back());
    EXPECT_EQ(last.find("Total votes: 0<br>"), std::string::npos) << "the day holds votes";
  }
}

}  // namespace
