// The counter's dialog on real widgets (offscreen): settings, scheduling,
// report commands, console and notification area, driven through Qt's own
// widgets and events.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/counter_app.h"
#include "app/counter_dlg.h"
#include "app/res/resources.h"
#include "app/resource.h"
#include "board/env.h"
#include "board/page_fetcher.h"
#include "platform/win_app.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/fake_board.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/stalled_index.h"
#include "tests/support/test_directory.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;

// Bound on every wait for a reload job in these tests; a wait that runs out returns false, so a
// stuck job shows as a failed expectation and not as a hang.
constexpr auto kJobDeadline = 10s;

// Each test gets its own desktop, fake board and environment, and opens the dialog itself with
// Open(), after setting whatever the dialog must find at creation: the clock, say, or a missing
// notification area. The dialog keeps following board_.env() once it is open, so a test can move
// the board address between two reloads.
class CounterDlgTest : public testing::Test {
 protected:
  // Runs once, before the first test of the suite; Qt allows a single application object per
  // process.
  static void SetUpTestSuite() { InitOffscreenApplication(); }

  // Only the name list's address is set here. A test that lets a reload run sets boardAddress
  // itself.
  void SetUp() override {
    board_.SetIndex({});
    board_.env().nameListSiteAddress = board_.Url("/");
  }
  // Runs after the test body has ended, when the body's local clocks and servers are already gone.
  // That is why tests with a server of their own put boardAddress back at the end.
  void TearDown() override { dialog_.reset(); }

  // The new dialog is built before the assignment destroys the old one, so loops that open several
  // reset dialog_ first to keep two from existing at once.
  CCounterDlg& Open() {
    dialog_ = std::make_unique<CCounterDlg>(desktop_, board_.env());
    dialog_->Create();
    return *dialog_;
  }
  // Needs an open dialog: dialog_ is null before Open(), and a closed dialog has no window.
  DialogWindow& W() { return *dialog_->window(); }

  // Holds up to 999 bytes and the terminator; the buffer starts zeroed, so an empty box gives "".
  std::string Text(int id) {
    char text[1000] = {};
    dialog_->GetDlgItemText(id, text, sizeof text);
    return text;
  }
  bool Checked(int id) { return W().IsChecked(id); }
  int Selection(int id) { return W().Selection(id); }
  // Goes through a real click so that the dialog's own handler runs, and skips the click when the
  // state is already right, because a click toggles.
  void SetChecked(int id, bool checked) {
    if (Checked(id) != checked) ClickDlgItem(W(), id);
  }
  // Handles events while it waits, and returns false at the deadline. Idle means only that the job
  // has ended: its last console lines and the new window title may still be on their way, and
  // tests that need those wait or read for them separately.
  bool WaitUntilIdle() {
    return ProcessEventsUntil([&] { return !dialog_->session().IsBusy(); }, kJobDeadline);
  }

  // Members are destroyed in reverse order, so the dialog, declared last, goes before the desktop
  // and the board it was built on.
  TestQtDesktop desktop_;
  FakeBoard board_;
  std::unique_ptr<CCounterDlg> dialog_;
};

// --- Settings -------------------------------------------------------------

TEST_F(CounterDlgTest, DefaultsAfterInitDependOnTodaysMonth) {
  struct Case {
    SYSTEMTIME today;
    const char* date;
    const char* limit;
  };
  // The dates sit on both sides of the change: the name limit defaults to 8 up to July 31 and to 1
  // from August 1.
  const Case cases[] = {{At(2006, 3, 15), "2006/03/15", "8"},
                        {At(2006, 7, 31), "2006/07/31", "8"},
                        {At(2006, 8, 1), "2006/08/01", "1"},
                        {At(2006, 12, 24), "2006/12/24", "1"}};
  for (const Case& c : cases) {
    // Has to be in place before Open(), which fills in the date and the limit from today's date.
    const FixedLocalClock clock(c.today);
    board_.env().clock = clock;
    Open();
    EXPECT_EQ(Text(IDC_DATE), c.date);
    EXPECT_EQ(Text(IDC_MAX_NAMES), c.limit);
    EXPECT_TRUE(Checked(IDC_AUTO_RELOAD_NEW));
    EXPECT_FALSE(Checked(IDC_AUTO_RELOAD_OLD));
    EXPECT_TRUE(Checked(IDC_USE_NAME_LIST));
    EXPECT_FALSE(Checked(IDC_USE_PROXY));
    EXPECT_EQ(Selection(IDC_NEW_INTERVAL), 0);
    EXPECT_EQ(Selection(IDC_OLD_INTERVAL), 0);
    EXPECT_EQ(Text(IDC_PROXY), "");
    // Enabled states: only the old-thread list and the proxy box start disabled.
    for (int id : {IDC_DATE, IDC_MAX_NAMES, IDC_NEW_INTERVAL, IDC_AUTO_RELOAD_NEW,
                   IDC_AUTO_RELOAD_OLD, IDC_USE_NAME_LIST, IDC_USE_PROXY, IDC_RELOAD_NOW}) {
      EXPECT_TRUE(dialog_->IsDlgItemEnabled(id)) << id;
    }
    EXPECT_FALSE(dialog_->IsDlgItemEnabled(IDC_OLD_INTERVAL));
    EXPECT_FALSE(dialog_->IsDlgItemEnabled(IDC_PROXY));
    EXPECT_TRUE(dialog_->HasTimer(kReloadTimerId));
    EXPECT_EQ(FocusedDlgItem(W()), IDC_DATE);
    const CounterOptions options = dialog_->session().CopyOptions();
    EXPECT_TRUE(options.autoReloadNew);
    EXPECT_FALSE(options.autoReloadOld);
    EXPECT_TRUE(options.useNameList);
    EXPECT_FALSE(options.useProxy);
    EXPECT_EQ(options.newThreadInterval, 15);
    EXPECT_EQ(options.oldThreadInterval, 30);
    EXPECT_EQ(dialog_->GetWindowText(), "nothing loaded yet - Velmora06Counter");
    // Ends the dialog before this round's clock goes out of scope and before the next round builds
    // another.
    dialog_.reset();
  }
}

// Tab walks the controls in the template's order, past labels, the group box
// and the two controls that start disabled, and comes round to the date box.
TEST_F(CounterDlgTest, TabOrderIsTheTemplatesOrder) {
  Open();
  ASSERT_EQ(FocusedDlgItem(W()), IDC_DATE);
  const int expected[] = {IDC_RELOAD_NOW,
                          IDC_MAX_NAMES,
                          IDC_VIEW_RANKLIST,
                          IDC_NEW_INTERVAL,
                          IDC_AUTO_RELOAD_NEW,
                          IDC_AUTO_RELOAD_OLD,
                          IDC_TOGGLE_CONSOLE,
                          IDC_USE_NAME_LIST,
                          IDC_SAVE_RANKLIST,
                          IDC_USE_PROXY,
                          IDC_DATE};
  for (int id : expected) {
    // With 0 for the control, the key goes to whatever has the focus, so each Tab starts where the
    // one before it ended.
    PressKey(W(), 0, DriverKey::kTab);
    EXPECT_EQ(FocusedDlgItem(W()), id);
  }
}

// All rows run through one dialog, so every row sets every control. A date that can't be read
// falls back to today: "2006/3/15" and "2006/0" both become 2007/09/02. One that can be read is
// not checked for range, so month 13 and day 45 are stored as they are, and text after it is
// ignored. The default limit follows the month of the date in the box: "abc" beside 2006/07/01
// gives 8, though today is in September.
TEST_F(CounterDlgTest, ReadSettingsTakesTheControlsOrTheirDefaults) {
  struct Case {
    const char* date;
    const char* limit;
    int newIndex, oldIndex;
    bool autoNew, autoOld, useNameList, useProxy;
    const char* proxy;
    // Expected.
    int year, month, day, maxNames;
    // A box whose text was rejected is rewritten with the default; accepted text stays as typed,
    // trailing words included.
    const char* dateShown;
    const char* limitShown;
    // The lists count from 0 in steps of 15 and 30 minutes: (index + 1) * 15 for new threads and
    // (index + 1) * 30 for old ones, so indexes 3 and 2 give 60 and 90.
    int newMinutes, oldMinutes;
  };
  // Today is 2007/09/02: month 9, so a limit that is no number means 1.
  const Case cases[] = {
      {"2006/03/15", "", 0, 0, true, false, true, false, "", 2006, 3, 15, 8, "2006/03/15", "8", 15,
       30},
      {"2006/3/15", "2", 0, 0, true, false, true, false, "", 2007, 9, 2, 2, "2007/09/02", "2", 15,
       30},
      {"2006/03/15 and more", "3 word", 3, 2, true, true, true, false, "", 2006, 3, 15, 3,
       "2006/03/15 and more", "3 word", 60, 90},
      {"2006/13/45", "", 1, 3, false, true, false, true, "proxy.example:8080", 2006, 13, 45, 1,
       "2006/13/45", "1", 30, 120},
      {"", "0", 2, 1, false, false, true, false, "kept:1", 2007, 9, 2, 0, "2007/09/02", "0", 45,
       60},
      {"2006/0", "-1", 0, 0, true, false, true, true, "", 2007, 9, 2, -1, "2007/09/02", "-1", 15,
       30},
      {"2006/07/01", "abc", 0, 0, true, false, true, false, "", 2006, 7, 1, 8, "2006/07/01", "8",
       15, 30},
  };
  const FixedLocalClock clock(At(2007, 9, 2, 12));
  board_.env().clock = clock;
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " | " + c.limit);
    dialog_->SetDlgItemText(IDC_DATE, c.date);
    dialog_->SetDlgItemText(IDC_MAX_NAMES, c.limit);
    dialog_->SetDlgItemText(IDC_PROXY, c.proxy);
    // The lists are set before this row's check boxes, so a choice may land on a list the row
    // before left disabled. It must count all the same: the fifth row picks index 2 with automatic
    // reload off and still expects 45.
    ChooseListItem(W(), IDC_NEW_INTERVAL, c.newIndex);
    ChooseListItem(W(), IDC_OLD_INTERVAL, c.oldIndex);
    SetChecked(IDC_AUTO_RELOAD_NEW, c.autoNew);
    SetChecked(IDC_AUTO_RELOAD_OLD, c.autoOld);
    SetChecked(IDC_USE_NAME_LIST, c.useNameList);
    SetChecked(IDC_USE_PROXY, c.useProxy);
    // Called outright because SetChecked() clicks nothing when a box already has the right state,
    // so the clicks alone don't guarantee that the new texts are read.
    dialog_->ReadSettings();

    const CounterOptions o = dialog_->session().CopyOptions();
    EXPECT_EQ(o.year, c.year);
    EXPECT_EQ(o.month, c.month);
    EXPECT_EQ(o.day, c.day);
    EXPECT_EQ(o.maxNamesPerVote, c.maxNames);
    EXPECT_EQ(Text(IDC_DATE), c.dateShown);
    EXPECT_EQ(Text(IDC_MAX_NAMES), c.limitShown);
    EXPECT_EQ(o.newThreadInterval, c.newMinutes);
    EXPECT_EQ(o.oldThreadInterval, c.oldMinutes);
    EXPECT_EQ(o.autoReloadNew, c.autoNew);
    EXPECT_EQ(o.autoReloadOld, c.autoOld);
    EXPECT_EQ(o.useNameList, c.useNameList);
    EXPECT_EQ(o.useProxy, c.useProxy);
    EXPECT_EQ(o.proxy, c.proxy);  // stored whether or not the proxy is in use
    EXPECT_EQ(dialog_->IsDlgItemEnabled(IDC_NEW_INTERVAL), c.autoNew);
    EXPECT_EQ(dialog_->IsDlgItemEnabled(IDC_OLD_INTERVAL), c.autoOld);
    EXPECT_EQ(dialog_->IsDlgItemEnabled(IDC_PROXY), c.useProxy);
  }
}

// Both boxes are filled beyond what ReadSettings() takes. The proxy is cut to 999 bytes, and the
// limit to ten digits, whose value 1234567890 still fits an int where all fourteen digits would
// not.
TEST_F(CounterDlgTest, TextsAreReadUpToTheirByteLimits) {
  const FixedLocalClock clock(At(2007, 9, 2, 12));
  board_.env().clock = clock;
  Open();
  const std::string longProxy(1500, 'p');
  dialog_->SetDlgItemText(IDC_PROXY, longProxy.c_str());
  dialog_->SetDlgItemText(IDC_MAX_NAMES, "12345678901234");  // only "1234567890" is read
  dialog_->ReadSettings();
  const CounterOptions o = dialog_->session().CopyOptions();
  EXPECT_EQ(o.proxy, std::string(999, 'p'));
  EXPECT_EQ(o.maxNamesPerVote, 1234567890);
}

// --- Message map ------------------------------------------------------------

TEST_F(CounterDlgTest, EveryMessageMapRowReachesItsHandler) {
  const FixedLocalClock clock(At(2007, 9, 2, 12));
  board_.env().clock = clock;
  board_.env().boardAddress = board_.Url("");

  // One message: send triggers it the way a user or the system would, and reached looks for the
  // trace its handler leaves, waiting if that comes later. The rows share one dialog and depend on
  // their order: the left click needs the icon that minimising put up, the counts of opened pages
  // add up, and the row that destroys the window must stay last.
  struct Row {
    const char* name;
    std::function<void(CCounterDlg&, DialogWindow&)> send;
    std::function<bool(CCounterDlg&, DialogWindow&)> reached;
  };
  using D = CCounterDlg&;
  using Window = DialogWindow&;
  std::string aboutCaption;
  const Row rows[] = {
      {"WM_SYSCOMMAND About",
       [&](D d, Window) {
         // Set up before the command is sent, because the About box is modal and the call returns
         // only once the box has closed.
         WhenModalDialogShown([&](DialogWindow& about) {
           aboutCaption = about.Title();
           ClickDlgItem(about, IDOK);
         });
         // Windows uses the low four bits of a system command itself, so the dialog has to mask
         // them off before comparing; the 0x3 checks that it does.
         d.SendSysCommand(IDM_ABOUTBOX | 0x3);
       },
       [&](D, Window) { return aboutCaption == "About Velmora06Counter"; }},
      {"WM_QUERYDRAGICON", [](D, Window) {},
       [](D d, Window) { return d.OnQueryDragIcon() == LoadIcon(MainFrameIcon()); }},
      {"WM_TRAYNOTIFY (foreign icon)", [](D, Window) {},
       [](D d, Window) { return d.SendTrayNotify(7, WM_LBUTTONUP) == 1; }},
      {"BN_CLICKED Reload now", [](D, Window w) { ClickDlgItem(w, IDC_RELOAD_NOW); },
       [&](D d, Window) {
         // The click only starts the job, which runs on in the background, so its end is awaited
         // before the console is read.
         const bool ended = ProcessEventsUntil([&] { return !d.session().IsBusy(); }, kJobDeadline);
         // The job's last lines may still be in the pipe: the text reads it.
         return ended && LogConsoleText(desktop_).find("Loading succeeded") != std::string::npos;
       }},
      {"BN_CLICKED View", [](D, Window w) { ClickDlgItem(w, IDC_VIEW_RANKLIST); },
       [&](D, Window) { return desktop_.opened.size() == 1; }},
      {"WM_SIZE minimised", [](D, Window w) { MinimizeWindow(w); },
       [&](D d, Window w) {
         // The window is hidden and the icon shown while later events are handled, not necessarily
         // inside the minimise call.
         return ProcessEventsUntil([&] { return d.trayIconShown() && !w.IsShown(); }, 5s);
       }},
      {"WM_TRAYNOTIFY left button", [&](D, Window) { ClickNotifyIcon(desktop_, false); },
       [](D d, Window w) { return !d.trayIconShown() && w.IsShown() && !d.IsIconic(); }},
      {"CBN_SELCHANGE 1007", [](D, Window w) { ChooseListItem(w, IDC_NEW_INTERVAL, 2); },
       [](D d, Window) { return d.session().CopyOptions().newThreadInterval == 45; }},
      {"CBN_SELCHANGE 1012", [](D, Window w) { ChooseListItem(w, IDC_OLD_INTERVAL, 3); },
       [](D d, Window) { return d.session().CopyOptions().oldThreadInterval == 120; }},
      {"BN_CLICKED 1013", [](D, Window w) { ClickDlgItem(w, IDC_AUTO_RELOAD_NEW); },
       [](D d, Window) { return !d.IsDlgItemEnabled(IDC_NEW_INTERVAL); }},
      {"BN_CLICKED 1014", [](D, Window w) { ClickDlgItem(w, IDC_AUTO_RELOAD_OLD); },
       [](D d, Window) { return d.IsDlgItemEnabled(IDC_OLD_INTERVAL); }},
      {"WM_TIMER",
       [](D d, Window) {
         // Gives the tick something visible to do: the timer's handler reads the settings, which
         // replaces the unreadable date with today's, 2007/09/02.
         d.SetDlgItemText(IDC_DATE, "garbage");
         // Setting a timer under an id in use replaces its period, so the real timer fires within
         // milliseconds.
         d.SetTimer(kReloadTimerId, 5);  // the window's own timer, soon
       },
       [&](D d, Window) {
         const bool ticked = ProcessEventsUntil([&] { return Text(IDC_DATE) == "2007/09/02"; }, 5s);
         // Puts the normal period back, or the rows after this one would run under a constantly
         // firing timer.
         d.SetTimer(kReloadTimerId, kReloadTimerMs);
         return ticked;
       }},
      {"BN_CLICKED 1015", [](D, Window w) { ClickDlgItem(w, IDC_TOGGLE_CONSOLE); },
       [&](D d, Window) { return !d.consoleVisible() && !desktop_.IsLogConsoleVisible(); }},
      {"BN_CLICKED 1016", [](D, Window w) { ClickDlgItem(w, IDC_USE_NAME_LIST); },
       [](D d, Window) { return !d.session().CopyOptions().useNameList; }},
      {"BN_CLICKED 1018", [](D, Window w) { ClickDlgItem(w, IDC_SAVE_RANKLIST); },
       [&](D, Window) { return desktop_.saveRequests.size() == 1; }},
      {"BN_CLICKED 1017", [](D, Window w) { ClickDlgItem(w, IDC_USE_PROXY); },
       [](D d, Window) { return d.IsDlgItemEnabled(IDC_PROXY); }},
      {"F2: the audit page", [](D, Window w) { PressKey(w, IDC_DATE, DriverKey::kF2); },
       [&](D, Window) {
         // The View row opened the first page, so the audit page is the second.
         return desktop_.opened.size() == 2 &&
                desktop_.opened[1].find("Velmora06Audit_") != std::string::npos;
       }},
      {"WM_DESTROY", [](D, Window w) { MinimizeWindow(w); },
       [&](D d, Window) {
         // The icon must be up before the window is destroyed, or its absence afterwards would
         // prove nothing. The dialog object outlives its window and can still be asked.
         ProcessEventsUntil([&] { return d.trayIconShown(); }, 5s);
         d.DestroyWindow();
         return !HasNotifyIcon(desktop_) && !d.trayIconShown();
       }},
  };
  Open();
  for (const Row& row : rows) {
    row.send(*dialog_, W());
    EXPECT_TRUE(row.reached(*dialog_, W())) << row.name;
  }
}

TEST_F(CounterDlgTest, CloseCommandsEndTheDialogWithOk) {
  struct Case {
    const char* name;
    std::function<void(CCounterDlg&)> close;
  };
  // Three ways to close, each tried on a fresh dialog; all must give the same result and leave no
  // icon behind.
  const Case cases[] = {
      {"close button", [](CCounterDlg& d) { CloseWindow(*d.window()); }},
      {"SC_CLOSE with low bits", [](CCounterDlg& d) { d.SendSysCommand(SC_CLOSE | 2); }},
      {"tray menu Close",
       [&](CCounterDlg& d) {
         MinimizeWindow(*d.window());
         ProcessEventsUntil([&] { return d.trayIconShown(); }, 5s);
         // Arranged before the right click, which opens the menu and gets no further until
         // something is chosen.
         ChoosePopupMenuItemWhenShown(desktop_, "&Close");
         ClickNotifyIcon(desktop_, true);
       }},
  };
  for (const Case& c : cases) {
    // An extra timer, 100 seconds away, is still pending when the window closes, so closing has to
    // cope with one.
    Open().SetTimer(99, 100000);
    c.close(*dialog_);
    EXPECT_FALSE(dialog_->HasWindow()) << c.name;
    // The result is kept in the dialog object, so it can be read after the window has gone.
    EXPECT_EQ(dialog_->Result(), IDOK) << c.name;
    EXPECT_FALSE(HasNotifyIcon(desktop_)) << c.name;
    dialog_.reset();
  }
}

TEST_F(CounterDlgTest, EnterAndEscapeLeaveTheDialogOpen) {
  const FixedLocalClock clock(At(2007, 9, 2, 12));
  board_.env().clock = clock;
  Open();
  dialog_->SetDlgItemText(IDC_DATE, "2006/03/15");
  dialog_->ReadSettings();
  // The date just read is in 2006 while the clock says 2007, so a key that reset the dialog would
  // show in the year. Comparing useNameList shows that Enter on that check box does not toggle it.
  const CounterOptions before = dialog_->session().CopyOptions();
  for (int id : {IDC_DATE, IDC_MAX_NAMES, IDC_PROXY, IDC_NEW_INTERVAL, IDC_AUTO_RELOAD_NEW,
                 IDC_USE_NAME_LIST}) {
    PressKey(W(), id, DriverKey::kEnter);
    PressKey(W(), id, DriverKey::kEscape);
    // Stops the test at once if a key closed the dialog, since the next PressKey() needs its
    // window.
    ASSERT_TRUE(dialog_->HasWindow()) << id;
  }
  EXPECT_EQ(dialog_->session().CopyOptions().year, before.year);
  EXPECT_EQ(dialog_->session().CopyOptions().useNameList, before.useNameList);
  EXPECT_EQ(Text(IDC_DATE), "2006/03/15");
  EXPECT_FALSE(dialog_->session().IsBusy());
  // Enter on a push button with the focus presses it.
  PressKey(W(), IDC_TOGGLE_CONSOLE, DriverKey::kEnter);
  EXPECT_FALSE(dialog_->consoleVisible());
  EXPECT_TRUE(dialog_->HasWindow());
}

TEST_F(CounterDlgTest, F1ShowsTheAboutBox) {
  // The app is wired up by hand. InitInstance() would create a dialog of its own and not return
  // until that one ended.
  CCounterApp app;
  app.m_pDesktop = &desktop_;
  Open();
  app.m_pMainWnd = dialog_.get();
  std::string caption;
  bool okEnabled = false;
  // The box exists only while the key press below is being handled, so its title and button state
  // are copied out here and checked afterwards.
  WhenModalDialogShown([&](DialogWindow& about) {
    caption = about.Title();
    okEnabled = about.IsItemEnabled(IDOK);
    PressKey(about, 0, DriverKey::kEscape);  // Escape closes the About box
  });
  PressKey(W(), IDC_DATE, DriverKey::kF1);
  EXPECT_EQ(caption, "About Velmora06Counter");
  EXPECT_TRUE(okEnabled);
  EXPECT_TRUE(dialog_->HasWindow());
  // The dialog belongs to the fixture and outlives the app, so the link between them is undone
  // first.
  app.m_pMainWnd = nullptr;
}

// --- Keys ----------------------------------------------------------------------

// F1, F2, F5, Shift+F5 and Ctrl+S work wherever the focus is in the dialog,
// and in its log console as well.
TEST_F(CounterDlgTest, KeysWorkInTheDialogAndInItsConsole) {
  CCounterApp app;
  app.m_pDesktop = &desktop_;
  Open();
  app.m_pMainWnd = dialog_.get();
  // An index that keeps a reload busy until it is stopped, so that Shift+F5 has something to stop.
  StalledIndex stalled;
  board_.env().limits = {5, 60, 600};
  for (const bool inConsole : {false, true}) {
    SCOPED_TRACE(inConsole ? "in the console" : "in the dialog");
    // Sends the same key to either window, so both passes make identical checks.
    auto press = [&](DriverKey key) {
      if (inConsole) {
        PressKeyInLogConsole(desktop_, key);
      } else {
        PressKey(W(), IDC_DATE, key);
      }
    };
    std::string about;
    WhenModalDialogShown([&](DialogWindow& box) {
      about = box.Title();
      PressKey(box, 0, DriverKey::kEscape);
    });
    press(DriverKey::kF1);
    EXPECT_EQ(about, "About Velmora06Counter");

    // Pages opened and saves requested pile up over the two passes, so each check compares with
    // the count just before the key.
    const size_t opened = desktop_.opened.size();
    press(DriverKey::kF2);
    ASSERT_EQ(desktop_.opened.size(), opened + 1);
    EXPECT_NE(desktop_.opened.back().find("Velmora06Audit_"), std::string::npos);

    const size_t saves = desktop_.saveRequests.size();
    press(DriverKey::kCtrlS);
    EXPECT_EQ(desktop_.saveRequests.size(), saves + 1);

    // Set only for F5 and put back at the end of the pass, so no other step meets the stalled
    // board.
    board_.env().boardAddress = stalled.address();
    press(DriverKey::kF5);
    EXPECT_TRUE(dialog_->session().IsBusy()) << "F5 reloads";
    // Gives the job time to get under way, so that Shift+F5 interrupts a running reload and not
    // one that has barely started.
    ProcessEventsFor(300ms);
    press(DriverKey::kShiftF5);
    EXPECT_TRUE(WaitUntilIdle()) << "Shift+F5 stops the reload";
    // The title changes in an event after the job has ended, so being idle is not enough and the
    // title is awaited separately.
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return dialog_->GetWindowText().find(" reload stopped; ") != std::string::npos; },
        kJobDeadline))
        << dialog_->GetWindowText();
    board_.env().boardAddress = board_.Url("");
  }
  app.m_pMainWnd = nullptr;
}

// The browser the desktop starts writes to the terminal the program was
// started from, never into the log console.
TEST_F(CounterDlgTest, TheBrowsersOutputNeverReachesTheConsole) {
  Open();
  TestDirectory bin("stand-in-browser");
  // The script writes its findings to a .tmp file and renames it to this name. The rename is
  // atomic, so once the marker exists its content is complete.
  const std::string marker = (bin / "opened").string();
  {
    // The inner block closes the stream before the script is run: its text must be flushed, and
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream script((bin / "xdg-open").string());
    // Says a line on each stream, then records its argument and where its streams lead. $$ stays
    // the script's own process id even inside $(...), so readlink sees the script's descriptors
    // and not the pipe of the substitution.
    script << "#!/bin/sh\n"
              "echo \"browser says on stdout\"\n"
              "echo \"browser says on stderr\" >&2\n"
              "echo \"$1 $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\" >\""
           << marker << ".tmp\"\n"
           << "mv \"" << marker << ".tmp\" \"" << marker << "\"\n";
  }
  // Without execute permission the search through PATH would pass over the script.
  chmod((bin / "xdg-open").c_str(), 0755);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Placed in front so that this xdg-open is found first; the old directories stay behind it
  // because the script itself needs readlink and mv.
  setenv("PATH", (bin.path().string() + ":" + savedPath).c_str(), 1);
  std::printf("the program's own line\n");
  char consolePipe[256] = {};
  // With the dialog open, this process's standard output is the console's pipe, and the link's
  // text identifies it. readlink() adds no terminator, hence the zeroed buffer and the byte held
  // back.
  [[maybe_unused]] ssize_t n = readlink("/proc/self/fd/1", consolePipe, sizeof consolePipe - 1);
  // The qualified call runs QtDesktop's own version, which really starts a program, and not the
  // test desktop's, which notes the page in opened.
  desktop_.QtDesktop::OpenWithDefaultHandler(desktop_.tempDir + "page.html");
  const bool ran = ProcessEventsUntil([&] { return access(marker.c_str(), F_OK) == 0; }, 10s);
  // Restored before the assertion, which would otherwise leave the function with the changed PATH
  // still in force for later tests.
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_TRUE(ran) << "the stand-in browser was not started";
  // Time for stray browser output to arrive; without it the check that there is none could pass
  // too early.
  ProcessEventsFor(100ms);
  const std::string console = LogConsoleText(desktop_);
  // Proves that the console is collecting output at all, so that the missing browser lines mean
  // something.
  EXPECT_NE(console.find("the program's own line\n"), std::string::npos) << console;
  EXPECT_EQ(console.find("browser says"), std::string::npos) << console;
  std::istringstream seen(ReadFileText(marker));
  std::string url, out, err;
  seen >> url >> out >> err;
  EXPECT_EQ(url, "file://" + desktop_.tempDir + "page.html");
  EXPECT_EQ(out, err) << "both streams go to one place";
  EXPECT_NE(out, consolePipe) << "the browser's output went into the console's pipe";
}

// SIGTERM ends the program as Close does: the dialog ends, and the run's
// folder of viewed pages goes with it.
TEST_F(CounterDlgTest, SigtermEndsTheProgramAndRemovesItsFolder) {
  CCounterApp app;
  app.m_pDesktop = &desktop_;
  // The app has an environment of its own, so the fixture's is of no use here. Open() is not
  // called either: InitInstance() creates the dialog.
  PointAt(app.m_env, board_.Url(""));
  std::string folder;
  size_t files = 0;
  // Runs inside the modal loop of InitInstance(). Nothing in it closes the dialog except the
  // signal, so InitInstance() returns only if SIGTERM ends the program's dialog.
  WhenModalDialogShown([&](DialogWindow& window) {
    for (int i = 0; i < 5; ++i) ClickDlgItem(window, IDC_VIEW_RANKLIST);
    PressKey(window, IDC_DATE, DriverKey::kF2);
    folder = static_cast<CCounterDlg&>(*app.m_pMainWnd).reportFolder();
    // Counted before the signal, which takes the folder away. Five ranklists and one audit page
    // were opened, but only the newest three ranklists are kept, which leaves four files.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    std::raise(SIGTERM);
  });
  app.InitInstance();
  // If the callback had never run, the path would be empty and the last check would pass for
  // nothing.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(files, 4u) << "the newest 3 ranklists and the audit page";
  EXPECT_EQ(desktop_.opened.size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder outlived the program";
}

// --- Reload scheduling ----------------------------------------------------

TEST_F(CounterDlgTest, TimerStartsAJobOnlyOnceTheCacheIsPastDue) {
  const SYSTEMTIME start = At(2007, 9, 2, 12, 0, 0);
  const FixedLocalClock clock(start);
  board_.env().clock = clock;
  board_.env().boardAddress = board_.Url("");
  Open();
  // The live cache was made at 12:00:00; the shorter interval is 15 minutes.
  EXPECT_FALSE(dialog_->session().IsReloadDue(At(2007, 9, 2, 12, 15, 0)));
  // Due means strictly later than load time plus interval: 12:15:00 is not yet due, 12:15:01 is.
  EXPECT_TRUE(dialog_->session().IsReloadDue(At(2007, 9, 2, 12, 15, 1)));

  clock.Set(At(2007, 9, 2, 12, 15, 0));
  // Clears the counts so that the 0 and the 1 expected below are the timer's doing alone.
  board_.ResetRequests();
  // Calls the handler directly, so the test depends on the fixed clock and not on real time
  // passing.
  dialog_->OnTimer(kReloadTimerId);
  EXPECT_FALSE(dialog_->session().IsBusy());
  EXPECT_EQ(board_.Requests(FakeBoard::kIndexPath), 0);

  clock.Set(At(2007, 9, 2, 12, 15, 1));
  dialog_->OnTimer(kReloadTimerId);
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(board_.Requests(FakeBoard::kIndexPath), 1);
  EXPECT_TRUE(dialog_->HasTimer(kReloadTimerId));  // restarted after the launch

  // With 45 and 30 minutes the shorter one counts.
  ChooseListItem(W(), IDC_NEW_INTERVAL, 2);
  // The 30 minutes belong to the old-thread list and count although its automatic reload is off,
  // as it is by default.
  const SYSTEMTIME loaded = dialog_->session().LiveCache().loadTime;
  SYSTEMTIME thirty = loaded;
  // Plain addition without a carry into the hour. It works because the clock stands at 12:15:01
  // during the load, giving 12:45:01, and 12:45:02 for the later time.
  thirty.wMinute = static_cast<uint16_t>(thirty.wMinute + 30);
  SYSTEMTIME past = thirty;
  past.wSecond = static_cast<uint16_t>(past.wSecond + 1);
  EXPECT_FALSE(dialog_->session().IsReloadDue(thirty));
  EXPECT_TRUE(dialog_->session().IsReloadDue(past));
}

// A board whose index answers only when the test lets it, so that a job stays
// busy for as long as the test needs.
class GatedIndex {
 public:
  // Registers the handler on a server that has not been started yet; both tests build the gate
  // first and call Start() afterwards. The handler keeps a pointer to this object and runs on the
  // server's threads, so everything it shares with the test is guarded by lock_.
  explicit GatedIndex(LoopbackServer& server) {
    server.server().Get(FakeBoard::kIndexPath,
                        [this](const httplib::Request&, httplib::Response& response) {
                          std::unique_lock<std::mutex> lock(lock_);
                          // Counted before the wait, so a count of 1 tells the test that the job
                          // is now held inside its request.
                          ++requests_;
                          changed_.notify_all();
                          // Waiting gives up the lock, so that Open() and requests() can get in.
                          // The condition lets a request through at once when the gate is already
                          // open, and sends wake-ups for any other reason back to waiting. After
                          // 10 seconds the answer goes out regardless.
                          changed_.wait_for(lock, 10s, [this] { return open_; });
                          response.set_content("<html></html>\n", "text/html");
                        });
  }
  // Releases a request still held when a test leaves early through a failed assertion, so that it
  // need not wait out its ten seconds.
  ~GatedIndex() { Open(); }
  // Opens for good: nothing closes the gate again, and later requests pass straight through.
  void Open() {
    std::lock_guard<std::mutex> lock(lock_);
    open_ = true;
    changed_.notify_all();
  }
  int requests() {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int requests_ = 0;
};

TEST_F(CounterDlgTest, ASecondReloadNowWhileBusyStartsNothing) {
  LoopbackServer server;
  GatedIndex gate(server);
  server.Start();
  board_.env().boardAddress = server.Url();
  Open();
  ClickDlgItem(W(), IDC_USE_NAME_LIST);  // no name-list fetch before the index
  ClickDlgItem(W(), IDC_RELOAD_NOW);
  // Only when the request has reached the gate is the job certain to stay busy for the steps that
  // follow.
  ASSERT_TRUE(ProcessEventsUntil([&] { return gate.requests() == 1; }, kJobDeadline));
  EXPECT_TRUE(dialog_->session().IsBusy());
  // A new limit leaves a trace that the second click was handled, even though it starts no job.
  dialog_->SetDlgItemText(IDC_MAX_NAMES, "5");
  ClickDlgItem(W(), IDC_RELOAD_NOW);
  // The second click read the settings and started nothing.
  EXPECT_EQ(dialog_->session().CopyOptions().maxNamesPerVote, 5);
  // The timer, too, must start nothing while a job is busy.
  dialog_->OnTimer(kReloadTimerId);
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle());
  // Counted once all is idle and the gate is open, when a wrongly started second job would have
  // had its request counted too.
  EXPECT_EQ(gate.requests(), 1);
  board_.env().boardAddress = board_.Url("");
}

// --- Report commands ----------------------------------------------------------

TEST_F(CounterDlgTest, TakeSnapshotCopiesOnlyWhenIdleWithNewData) {
  // The steps go through the three situations in turn: no new data, new data but busy, new data
  // and idle. Only the last one copies.
  const FixedLocalClock clock(At(2006, 3, 5, 12));
  board_.env().clock = clock;
  board_.SetIndex({"1141500000"});
  board_.SetThread("1141500000", {{"2006/03/05", "10:00:00"}, {"2006/03/05", "11:00:00"}});
  board_.env().boardAddress = board_.Url("");
  Open();
  dialog_->SetDlgItemText(IDC_DATE, "2006/03/05");

  // Idle, no new data: nothing copied.
  dialog_->TakeSnapshot();
  EXPECT_TRUE(dialog_->snapshotCache().threads.empty());

  // Busy: nothing copied, the new-data flag stays for later.
  LoopbackServer slow;
  // A second server, so that the first reload can finish on the fake board and a later one can be
  // held.
  GatedIndex gate(slow);
  slow.Start();
  ClickDlgItem(W(), IDC_RELOAD_NOW);  // against the fake board: ends with one thread
  ASSERT_TRUE(WaitUntilIdle());
  // Changed only while idle, so the finished job used the fake board and the next one meets the
  // gate.
  board_.env().boardAddress = slow.Url();
  dialog_->session().StartReloadJob(false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return gate.requests() == 1; }, kJobDeadline));
  dialog_->TakeSnapshot();
  // The first job has already brought a thread, so it is the busy state alone that prevents the
  // copy.
  EXPECT_TRUE(dialog_->snapshotCache().threads.empty());
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle());

  // Idle with new data: a deep copy of the live cache.
  dialog_->TakeSnapshot();
  // The held reload ended with an index that lists nothing, yet the thread from the first reload
  // is still in the live cache and is what gets copied.
  ASSERT_EQ(dialog_->snapshotCache().threads.size(), 1u);
  EXPECT_EQ(dialog_->snapshotCache().threads[0].posts.size(), 2u);
  EXPECT_EQ(dialog_->snapshotCache().loadTime, dialog_->session().LiveCache().loadTime);
  // Taken: the next take copies nothing.
  EXPECT_FALSE(dialog_->session().TakeSnapshot(const_cast<ThreadCache&>(dialog_->snapshotCache())));
  board_.env().boardAddress = board_.Url("");
}

// Works out the names a View made in the second `seed` tries, in order: the generator is seeded
// with the time and gives eight letters per name. It only predicts them while it draws exactly as
// the dialog does, one rand() call per letter. It also reseeds the generator for the whole
// process.
std::vector<std::string> RankFileNamesFor(std::time_t seed, const std::string& dir, int count) {
  std::srand(static_cast<unsigned>(seed));
  std::vector<std::string> names;
  for (int n = 0; n < count; ++n) {
    std::string letters;
    for (int i = 0; i < 8; ++i) letters += static_cast<char>('a' + std::rand() % 26);
    names.push_back(dir + "Velmora06Rank_" + letters + ".html");
  }
  return names;
}

TEST_F(CounterDlgTest, ViewWritesANewFileAndHandsItToTheOpener) {
  Open();
  ClickDlgItem(W(), IDC_VIEW_RANKLIST);
  ASSERT_EQ(desktop_.opened.size(), 1u);
  const std::string path = desktop_.opened[0];
  const std::string folder = dialog_->reportFolder();
  // rfind() with position 0 can match only at the start, which makes it a test for a prefix.
  EXPECT_EQ(path.rfind(folder + "Velmora06Rank_", 0), 0u) << path;
  // 14 characters for "Velmora06Rank_", 8 random letters and 5 for ".html".
  EXPECT_EQ(path.size(), folder.size() + 14 + 8 + 5);
  struct stat st;
  // lstat() does not follow links, so a link in the file's place would be seen as one.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string html = ReadFileText(path);
  EXPECT_EQ(html.rfind("<html>\n", 0), 0u);
  EXPECT_NE(html.find("Total votes: 0<br>"), std::string::npos);  // the empty snapshot

  // A second View in the same second finds its first name taken.
  ClickDlgItem(W(), IDC_VIEW_RANKLIST);
  ASSERT_EQ(desktop_.opened.size(), 2u);
  EXPECT_NE(desktop_.opened[1], desktop_.opened[0]);
}

// The run's folder is its owner's alone; even a link found in it is never
// written through.
TEST_F(CounterDlgTest, ViewNeverWritesThroughALinkPlantedAtTheNextName) {
  Open();
  ClickDlgItem(W(), IDC_VIEW_RANKLIST);
  ASSERT_EQ(desktop_.opened.size(), 1u);
  const std::string folder = dialog_->reportFolder();
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "nobody else may plant anything in it";
  // Its name may be the first one of the current second, and symlink() fails where a file already
  // exists.
  std::remove(desktop_.opened[0].c_str());
  // Stands outside the folder with known content, so a write through either link would show.
  const std::string victim = desktop_.tempDir + "victim";
  { std::ofstream(victim) << "precious"; }
  // Plant links at the first names of this second and the next.
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> planted;
  // Two seeds, because the clock may move on to the next second between planting the links and the
  // click.
  for (std::time_t seed : {now, now + 1}) {
    const std::string name = RankFileNamesFor(seed, folder, 1)[0];
    ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
    planted.push_back(name);
  }
  ClickDlgItem(W(), IDC_VIEW_RANKLIST);
  ASSERT_EQ(desktop_.opened.size(), 2u);
  EXPECT_EQ(ReadFileText(victim), "precious");
  // The dialog must have passed over a taken name and gone on to another.
  for (const std::string& name : planted) EXPECT_NE(desktop_.opened[1], name);
  ASSERT_EQ(lstat(desktop_.opened[1].c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A ranklist cut short (here by a file size limit) is not shown as if it
// were the day's: nothing is opened, the partial file is removed, and a box
// says why.
TEST_F(CounterDlgTest, ViewOfAFileCutShortOpensNothingAndLeavesNothing) {
  Open();
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
  // the write fail with an error the dialog can report.
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowers only the soft limit, which an ordinary process may raise again up to the unchanged hard
  // limit.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ClickDlgItem(W(), IDC_VIEW_RANKLIST);
  // Undone before the checks, because the limit holds for every file this process writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dialog_->reportFolder()));
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text, "View failed");
}

TEST_F(CounterDlgTest, ViewWithoutATemporaryDirectorySaysSo) {
  Open();
  // Changed after Open(), so it is View itself that runs into the missing directory and has to
  // report it.
  desktop_.tempDir = "/nonexistent-velmora-dir/";
  ClickDlgItem(W(), IDC_VIEW_RANKLIST);
  EXPECT_TRUE(desktop_.opened.empty());
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text, "View failed");
  EXPECT_NE(desktop_.boxes[0].detail.find("/nonexistent-velmora-dir/"), std::string::npos);
}

// --- Console and notification area --------------------------------------------

TEST_F(CounterDlgTest, ConsoleShowsTheStreamsAsATerminalAndToggles) {
  Open();
  EXPECT_TRUE(desktop_.IsLogConsoleVisible());
  std::printf("\nLoading x ...");
  // Each progress figure is four characters wide and is followed by four backspaces, so " 12K"
  // overwrites "  0K" and DONE overwrites that, leaving "Loading x ...DONE".
  std::printf("  0K\b\b\b\b 12K\b\b\b\bDONE\n");
  // Must appear after the lines printed before it, so the two streams have to keep their order in
  // the console.
  std::fprintf(stderr, "to stderr\n");
  // A line of valid UTF-8 shows as such; the board's Shift_JIS as Shift_JIS.
  std::printf("typed \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n");
  std::printf("board \x83\x65\x83\x58\x83\x67\n");
  const std::string text = LogConsoleText(desktop_);
  EXPECT_NE(text.find("\nLoading x ...DONE\nto stderr\n"), std::string::npos) << text;
  EXPECT_NE(text.find("typed \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n"), std::string::npos);
  // The two lines hold different bytes but must show the same word, so the encoding is chosen line
  // by line and not once for the whole console.
  const std::string shown = ShownLogConsoleText(desktop_);
  EXPECT_NE(shown.find("typed テスト\nboard テスト"), std::string::npos) << shown;

  ClickDlgItem(W(), IDC_TOGGLE_CONSOLE);
  EXPECT_FALSE(desktop_.IsLogConsoleVisible());
  ClickDlgItem(W(), IDC_TOGGLE_CONSOLE);
  EXPECT_TRUE(desktop_.IsLogConsoleVisible());
}

TEST_F(CounterDlgTest, MinimiseGoesToTheNotificationAreaAndALeftClickComesBack) {
  Open();
  MinimizeWindow(W());
  EXPECT_TRUE(HasNotifyIcon(desktop_));
  EXPECT_FALSE(W().IsShown());
  EXPECT_FALSE(desktop_.IsLogConsoleVisible());
  // consoleVisible() is the user's choice, not the state on screen: it stays true while minimising
  // hides the console, and restoring goes by it.
  EXPECT_TRUE(dialog_->consoleVisible());
  ClickNotifyIcon(desktop_, false);
  EXPECT_TRUE(W().IsShown());
  EXPECT_FALSE(dialog_->IsIconic());
  EXPECT_TRUE(desktop_.IsLogConsoleVisible());
  EXPECT_FALSE(HasNotifyIcon(desktop_));

  // A console hidden by the button stays hidden through minimise and restore.
  ClickDlgItem(W(), IDC_TOGGLE_CONSOLE);
  MinimizeWindow(W());
  ClickNotifyIcon(desktop_, false);
  EXPECT_TRUE(W().IsShown());
  EXPECT_FALSE(desktop_.IsLogConsoleVisible());
}

TEST_F(CounterDlgTest, TrayMenuViewsWhileTheDialogStaysHidden) {
  Open();
  MinimizeWindow(W());
  // Arranged before the click, since the menu holds up the click until an item is chosen.
  ChoosePopupMenuItemWhenShown(desktop_, "&View latest ranklist");
  ClickNotifyIcon(desktop_, true);
  EXPECT_EQ(LastPopupMenuItems(),
            (std::vector<std::string>{"&View latest ranklist", "View &audit page", "&Stop reload",
                                      "&Close"}));
  EXPECT_EQ(desktop_.opened.size(), 1u);
  // The command runs from the menu without bringing the window back.
  EXPECT_FALSE(W().IsShown());
  EXPECT_TRUE(HasNotifyIcon(desktop_));

  // Dismissing the menu does nothing.
  ChoosePopupMenuItemWhenShown(desktop_, "");
  ClickNotifyIcon(desktop_, true);
  EXPECT_EQ(desktop_.opened.size(), 1u);
  EXPECT_TRUE(dialog_->HasWindow());
}

// A minimised dialog paints the program's icon centred in its client area;
// a normal one paints only its background there.
TEST_F(CounterDlgTest, MinimisedDialogPaintsTheIconCentred) {
  desktop_.trayAvailable = false;  // so that minimising does not hide it
  Open();
  const int kIcon = 32;
  // The reference picture: the same icon drawn at 32 by 32, one value per pixel, row after row.
  const std::vector<uint32_t> icon = IconPixels(LoadIcon(MainFrameIcon()), kIcon);
  ASSERT_EQ(icon.size(), size_t(kIcon * kIcon));
  auto centreMatchesIcon = [&] {
    int width = 0, height = 0;
    const std::vector<uint32_t> client = GrabClientArea(W(), &width, &height);
    // Centres the icon, rounding an odd remainder up: a client area 101 wide puts it at (101 - 32
    // + 1) / 2 = 35.
    const int left = (width - kIcon + 1) / 2, top = (height - kIcon + 1) / 2;
    if (left < 0 || top < 0) return false;
    for (int y = 0; y < kIcon; ++y) {
      for (int x = 0; x < kIcon; ++x) {
        const uint32_t want = icon[size_t(y * kIcon + x)];
        // The top byte is the opacity. Pixels that are not fully opaque blend with the background
        // and so can't be compared.
        if (want >> 24 != 0xFF) continue;  // only where the icon is opaque
        if (client[size_t((top + y) * width + left + x)] != want) return false;
      }
    }
    return true;
  };
  // Checked in the normal state first, to show that the comparison can fail and does not match a
  // plain background.
  EXPECT_FALSE(centreMatchesIcon());
  MinimizeWindow(W());
  ASSERT_TRUE(dialog_->IsIconic());
  EXPECT_TRUE(centreMatchesIcon());
}

// With no icon to click, a hidden window could not be brought back, so the dialog stays shown as
// an ordinary minimised window and the console is left alone.
TEST_F(CounterDlgTest, WithoutANotificationAreaMinimisingKeepsTheDialogMinimised) {
  desktop_.trayAvailable = false;
  Open();
  MinimizeWindow(W());
  EXPECT_TRUE(W().IsShown());
  EXPECT_TRUE(dialog_->IsIconic());
  EXPECT_FALSE(dialog_->trayIconShown());
  EXPECT_TRUE(desktop_.IsLogConsoleVisible());
}

}  // namespace
