// Ending the program while a reload job is in the middle of a slow page: the
// application's run (the modal dialog, then its destruction) must end within
// 5 seconds, the job stopped and joined before the dialog's members go. Run
// under AddressSanitizer, a job that outlived them would be reported.

#include <gtest/gtest.h>

#include <chrono>

#include "app/counter_app.h"
#include "app/counter_dlg.h"
#include "app/resource.h"
#include "board/env.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/test_env.h"

using namespace std::chrono_literals;

namespace {

TEST(DialogCloseMidReload, TwentyRunsEachEndWithinFiveSeconds) {
  InitOffscreenApplication();
  // Thread pages trickle in 256-byte pieces: each takes many seconds.
  BoardSimulator sim(
      {"--seed", "43", "--fault", "trickle", "--trickle-ms", "20", "--fault-paths", "threads"});
  ASSERT_FALSE(sim.address().empty());
  TestQtDesktop desktop;

  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    CCounterApp app;
    app.m_pDesktop = &desktop;
    PointAt(app.m_env, sim.address());
    std::chrono::steady_clock::time_point closed;
    bool midPage = false;
    WhenModalDialogShown([&](DialogWindow& window) {
      auto& dialog = static_cast<CCounterDlg&>(*app.m_pMainWnd);
      const size_t pagesBefore = Occurrences(LogConsoleText(desktop), "Loading threads:");
      ClickDlgItem(window, IDC_RELOAD_NOW);
      // Into the first thread page, then a little further each run.
      midPage = ProcessEventsUntil(
          [&] { return Occurrences(LogConsoleText(desktop), "Loading threads:") > pagesBefore; },
          30s);
      ProcessEventsFor(std::chrono::milliseconds(15 * run));
      midPage = midPage && dialog.session().IsBusy();
      closed = std::chrono::steady_clock::now();
      CloseWindow(window);
    });
    app.InitInstance();
    const auto took = std::chrono::steady_clock::now() - closed;
    EXPECT_TRUE(midPage) << "the job was not in a page when the dialog closed";
    EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms";
  }
}

}  // namespace
