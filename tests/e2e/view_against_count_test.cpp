// The desktop program and velmora-count agree: for a simulated day, the file
// that View writes after "Reload now" holds the same bytes, time stamps apart,
// as the ranklist that velmora-count writes for that day and those settings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/counter_dlg.h"
#include "app/resource.h"
#include "board/env.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each case describes one day and its settings three times: simArgs for the simulator, the next
// three fields for the dialog, countArgs for the command line. They must agree, or the final
// comparison sets different counts side by side.
struct Case {
  const char* label;
  std::vector<std::string> simArgs;
  const char* date;
  const char* limitText;  // typed into the dialog; "" keeps the month's default
  bool useNameList;
  std::vector<std::string> countArgs;
};

TEST(ViewAgainstCount, ViewedRanklistEqualsVelmoraCountsForTheSameDay) {
  InitOffscreenApplication();
  // The first case leaves the limit out on both sides, so it also compares the two programs'
  // defaults; the second sets 3 on both.
  const Case cases[] = {
      {"July, default limit 8, list used",
       {"--seed", "21", "--date", "2006/07/01"},
       "2006/07/01",
       "",
       true,
       {"--date", "2006/07/01"}},
      {"August, limit 3 typed, list not used",
       {"--seed", "22", "--date", "2006/08/15", "--count-max-names", "3", "--no-count-name-list"},
       "2006/08/15",
       "3",
       false,
       {"--date", "2006/08/15", "--max-names", "3", "--no-name-list"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardSimulator sim(c.simArgs);
    ASSERT_FALSE(sim.address().empty());
    Env env;
    PointAt(env, sim.address());

    TestQtDesktop desktop;
    // Declared outside the block because the text must outlive the dialog, which is gone before
    // the second program starts.
    std::string viewed;
    {
      CCounterDlg dialog(desktop, env);
      dialog.Create();
      DialogWindow& window = *dialog.window();
      dialog.SetDlgItemText(IDC_DATE, c.date);
      dialog.SetDlgItemText(IDC_MAX_NAMES, c.limitText);
      // A click toggles the box, so this relies on it starting out checked.
      if (!c.useNameList) ClickDlgItem(window, IDC_USE_NAME_LIST);
      ClickDlgItem(window, IDC_RELOAD_NOW);
      // The reload finishes only while events are processed; viewing earlier could show an
      // incomplete count.
      ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.session().IsBusy(); }, 60s));
      ClickDlgItem(window, IDC_VIEW_RANKLIST);
      // The desktop is new for each case, so the single entry is this click's file.
      ASSERT_EQ(desktop.opened.size(), 1u);
      viewed = ReadFileText(desktop.opened[0]);
    }

    const std::string output = desktop.tempDir + "count.html";
    std::vector<std::string> args = c.countArgs;
    args.insert(args.end(), {"--board", sim.address(), "--name-list-site", sim.address() + "/",
                             "--output", output});
    ChildProcess count(VELMORA_COUNT, args);
    count.DiscardOutput();
    ASSERT_EQ(count.Wait(120s), 0);
    const std::string counted = ReadFileText(output);

    // Without this check, a page lacking the line altogether would pass the next one.
    ASSERT_NE(viewed.find("Total votes: "), std::string::npos) << viewed;
    EXPECT_EQ(viewed.find("Total votes: 0<br>"), std::string::npos) << "the day holds votes";
    EXPECT_EQ(WithoutTimeStamps(viewed), WithoutTimeStamps(counted));
  }
}

}  // namespace
