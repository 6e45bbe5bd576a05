// The counter's dialog on real widgets (offscreen): settings, scheduling,
// report commands, console and notification area.
#include "app/counter_dlg.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "app/counter_app.h"
#include "app/res/resources.h"
#include "app/resource.h"
#include "app/testing/desktop_fixture.h"
#include "board/site_addresses.h"
#include "platform/qt/log_console.h"
#include "platform/qt/tray_icon.h"
#include "tests/support/fake_board.h"
#include "tests/support/file_text.h"
#include "tests/support/fixed_clock.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kJobDeadline = 10s;

class CounterDlgTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }

  void SetUp() override {
    SetDesktopForTesting(&desktop_);
    board_.SetIndex({});
    SetNameListSiteAddress(board_.Url("/"));
  }
  void TearDown() override {
    dialog_.reset();
    SetDesktopForTesting(nullptr);
  }

  CCounterDlg& Open() {
    dialog_ = std::make_unique<CCounterDlg>();
    dialog_->Create();
    return *dialog_;
  }

  std::string Text(int id) {
    char text[1000] = {};
    dialog_->GetDlgItemText(id, text, sizeof text);
    return text;
  }
  bool Checked(int id) {
    CButton button;
    CDataExchange exchange(dialog_.get());
    DDX_Control(&exchange, id, button);
    return button.GetCheck() == BST_CHECKED;
  }
  int Selection(int id) {
    CComboBox list;
    CDataExchange exchange(dialog_.get());
    DDX_Control(&exchange, id, list);
    return list.GetCurSel();
  }
  void SetChecked(int id, bool checked) {
    if (Checked(id) != checked) ClickDlgItem(*dialog_, id);
  }
  bool WaitUntilIdle() {
    return ProcessEventsUntil([&] { return !dialog_->session().IsBusy(); }, kJobDeadline);
  }

  FakeDesktop desktop_;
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
  const Case cases[] = {{At(2006, 3, 15), "2006/03/15", "8"},
                        {At(2006, 7, 31), "2006/07/31", "8"},
                        {At(2006, 8, 1), "2006/08/01", "1"},
                        {At(2006, 12, 24), "2006/12/24", "1"}};
  for (const Case& c : cases) {
    FixedLocalClock clock(c.today);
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
    EXPECT_EQ(FocusedDlgItem(*dialog_), IDC_DATE);
    const CounterOptions options = dialog_->session().CopyOptions();
    EXPECT_TRUE(options.autoReloadNew);
    EXPECT_FALSE(options.autoReloadOld);
    EXPECT_TRUE(options.useNameList);
    EXPECT_FALSE(options.useProxy);
    EXPECT_EQ(options.newThreadInterval, 15);
    EXPECT_EQ(options.oldThreadInterval, 30);
    EXPECT_EQ(dialog_->GetWindowText(), "Velmora06Counter");
    dialog_.reset();
  }
}

// Tab walks the controls in the template's order, past labels, the group box
// and the two controls that start disabled, and comes round to the date box.
TEST_F(CounterDlgTest, TabOrderIsTheTemplatesOrder) {
  Open();
  ASSERT_EQ(FocusedDlgItem(*dialog_), IDC_DATE);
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
    PressKey(*dialog_, 0, DriverKey::kTab);
    EXPECT_EQ(FocusedDlgItem(*dialog_), id);
  }
}

TEST_F(CounterDlgTest, ReadSettingsTakesTheControlsOrTheirDefaults) {
  struct Case {
    const char* date;
    const char* limit;
    int newIndex, oldIndex;
    bool autoNew, autoOld, useNameList, useProxy;
    const char* proxy;
    // Expected.
    int year, month, day, maxNames;
    const char* dateShown;
    const char* limitShown;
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
  FixedLocalClock clock(At(2007, 9, 2, 12));
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " | " + c.limit);
    dialog_->SetDlgItemText(IDC_DATE, c.date);
    dialog_->SetDlgItemText(IDC_MAX_NAMES, c.limit);
    dialog_->SetDlgItemText(IDC_PROXY, c.proxy);
    ChooseListItem(*dialog_, IDC_NEW_INTERVAL, c.newIndex);
    ChooseListItem(*dialog_, IDC_OLD_INTERVAL, c.oldIndex);
    SetChecked(IDC_AUTO_RELOAD_NEW, c.autoNew);
    SetChecked(IDC_AUTO_RELOAD_OLD, c.autoOld);
    SetChecked(IDC_USE_NAME_LIST, c.useNameList);
    SetChecked(IDC_USE_PROXY, c.useProxy);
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

TEST_F(CounterDlgTest, TextsAreReadUpToTheirByteLimits) {
  FixedLocalClock clock(At(2007, 9, 2, 12));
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
  FixedLocalClock clock(At(2007, 9, 2, 12));
  SetBoardAddress(board_.Url(""));

  struct Row {
    const char* name;
    std::function<void(CCounterDlg&)> send;
    std::function<bool(CCounterDlg&)> reached;
  };
  std::string aboutCaption;
  const Row rows[] = {
      {"WM_SYSCOMMAND About",
       [&](CCounterDlg& d) {
         WhenModalDialogShown([&](CDialog& about) {
           aboutCaption = about.GetWindowText();
           ClickDlgItem(about, IDOK);
         });
         d.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX | 0x3, 0);
       },
       [&](CCounterDlg&) { return aboutCaption == "About Velmora06Counter"; }},
      {"WM_QUERYDRAGICON", [](CCounterDlg&) {},
       [](CCounterDlg& d) {
         return d.SendMessage(WM_QUERYDRAGICON) ==
                reinterpret_cast<LRESULT>(LoadIcon(MainFrameIcon()));
       }},
      {"WM_TRAYNOTIFY (foreign icon)", [](CCounterDlg&) {},
       [](CCounterDlg& d) { return d.SendMessage(WM_TRAYNOTIFY, 7, WM_LBUTTONUP) == 1; }},
      {"BN_CLICKED Reload now", [](CCounterDlg& d) { ClickDlgItem(d, IDC_RELOAD_NOW); },
       [](CCounterDlg& d) {
         const bool ended = ProcessEventsUntil([&] { return !d.session().IsBusy(); }, kJobDeadline);
         DrainLogConsole();  // the job's last lines may still be in the pipe
         return ended && LogConsoleText().find("Loading succeeded") != std::string::npos;
       }},
      {"BN_CLICKED View", [](CCounterDlg& d) { ClickDlgItem(d, IDC_VIEW_RANKLIST); },
       [&](CCounterDlg&) { return desktop_.opened.size() == 1; }},
      {"WM_SIZE minimised", [](CCounterDlg& d) { MinimizeWindow(d); },
       [](CCounterDlg& d) { return d.trayIconShown() && !IsWindowShown(d); }},
      {"WM_TRAYNOTIFY left button", [](CCounterDlg& d) { ClickNotifyIcon(d, kTrayIconId, false); },
       [](CCounterDlg& d) { return !d.trayIconShown() && IsWindowShown(d) && !d.IsIconic(); }},
      {"CBN_SELCHANGE 1007", [](CCounterDlg& d) { ChooseListItem(d, IDC_NEW_INTERVAL, 2); },
       [](CCounterDlg& d) { return d.session().CopyOptions().newThreadInterval == 45; }},
      {"CBN_SELCHANGE 1012", [](CCounterDlg& d) { ChooseListItem(d, IDC_OLD_INTERVAL, 3); },
       [](CCounterDlg& d) { return d.session().CopyOptions().oldThreadInterval == 120; }},
      {"BN_CLICKED 1013", [](CCounterDlg& d) { ClickDlgItem(d, IDC_AUTO_RELOAD_NEW); },
       [](CCounterDlg& d) { return !d.IsDlgItemEnabled(IDC_NEW_INTERVAL); }},
      {"BN_CLICKED 1014", [](CCounterDlg& d) { ClickDlgItem(d, IDC_AUTO_RELOAD_OLD); },
       [](CCounterDlg& d) { return d.IsDlgItemEnabled(IDC_OLD_INTERVAL); }},
      {"WM_TIMER",
       [](CCounterDlg& d) {
         d.SetDlgItemText(IDC_DATE, "garbage");
         d.SendMessage(WM_TIMER, kReloadTimerId);
       },
       [&](CCounterDlg&) { return Text(IDC_DATE) == "2007/09/02"; }},
      {"BN_CLICKED 1015", [](CCounterDlg& d) { ClickDlgItem(d, IDC_TOGGLE_CONSOLE); },
       [](CCounterDlg& d) { return !d.consoleVisible() && !IsLogConsoleVisible(); }},
      {"BN_CLICKED 1016", [](CCounterDlg& d) { ClickDlgItem(d, IDC_USE_NAME_LIST); },
       [](CCounterDlg& d) { return !d.session().CopyOptions().useNameList; }},
      {"BN_CLICKED 1018", [](CCounterDlg& d) { ClickDlgItem(d, IDC_SAVE_RANKLIST); },
       [&](CCounterDlg&) { return desktop_.saveRequests.size() == 1; }},
      {"BN_CLICKED 1017", [](CCounterDlg& d) { ClickDlgItem(d, IDC_USE_PROXY); },
       [](CCounterDlg& d) { return d.IsDlgItemEnabled(IDC_PROXY); }},
      {"WM_DESTROY", [](CCounterDlg& d) { MinimizeWindow(d); },
       [](CCounterDlg& d) {
         d.DestroyWindow();
         return !IsNotifyIconShown(&d, kTrayIconId) && !d.trayIconShown();
       }},
  };
  Open();
  for (const Row& row : rows) {
    row.send(*dialog_);
    EXPECT_TRUE(row.reached(*dialog_)) << row.name;
  }
}

TEST_F(CounterDlgTest, CloseCommandsEndTheDialogWithOk) {
  struct Case {
    const char* name;
    std::function<void(CCounterDlg&)> close;
  };
  const Case cases[] = {
      {"close button", [](CCounterDlg& d) { CloseWindow(d); }},
      {"SC_CLOSE with low bits",
       [](CCounterDlg& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE | 2); }},
      {"tray menu Close",
       [](CCounterDlg& d) {
         MinimizeWindow(d);
         ChoosePopupMenuItemWhenShown("Close");
         ClickNotifyIcon(d, kTrayIconId, true);
       }},
  };
  for (const Case& c : cases) {
    Open().SetTimer(99, 100000);
    c.close(*dialog_);
    EXPECT_FALSE(dialog_->HasWindow()) << c.name;
    EXPECT_EQ(dialog_->Result(), IDOK) << c.name;
    EXPECT_FALSE(IsNotifyIconShown(dialog_.get(), kTrayIconId)) << c.name;
    dialog_.reset();
  }
}

TEST_F(CounterDlgTest, EnterAndEscapeLeaveTheDialogOpen) {
  FixedLocalClock clock(At(2007, 9, 2, 12));
  Open();
  dialog_->SetDlgItemText(IDC_DATE, "2006/03/15");
  dialog_->ReadSettings();
  const CounterOptions before = dialog_->session().CopyOptions();
  for (int id : {IDC_DATE, IDC_MAX_NAMES, IDC_PROXY, IDC_NEW_INTERVAL, IDC_AUTO_RELOAD_NEW,
                 IDC_USE_NAME_LIST}) {
    PressKey(*dialog_, id, DriverKey::kEnter);
    PressKey(*dialog_, id, DriverKey::kEscape);
    ASSERT_TRUE(dialog_->HasWindow()) << id;
  }
  EXPECT_EQ(dialog_->session().CopyOptions().year, before.year);
  EXPECT_EQ(dialog_->session().CopyOptions().useNameList, before.useNameList);
  EXPECT_EQ(Text(IDC_DATE), "2006/03/15");
  EXPECT_FALSE(dialog_->session().IsBusy());
  // Enter on a push button with the focus presses it.
  PressKey(*dialog_, IDC_TOGGLE_CONSOLE, DriverKey::kEnter);
  EXPECT_FALSE(dialog_->consoleVisible());
  EXPECT_TRUE(dialog_->HasWindow());
}

TEST_F(CounterDlgTest, F1ShowsTheAboutBox) {
  CCounterApp app;
  Open();
  app.m_pMainWnd = dialog_.get();
  std::string caption;
  bool okEnabled = false;
  WhenModalDialogShown([&](CDialog& about) {
    caption = about.GetWindowText();
    okEnabled = about.IsDlgItemEnabled(IDOK);
    PressKey(about, 0, DriverKey::kEscape);  // Escape closes the About box
  });
  PressKey(*dialog_, IDC_DATE, DriverKey::kF1);
  EXPECT_EQ(caption, "About Velmora06Counter");
  EXPECT_TRUE(okEnabled);
  EXPECT_TRUE(dialog_->HasWindow());
  app.m_pMainWnd = nullptr;
}

// --- Reload scheduling ----------------------------------------------------

TEST_F(CounterDlgTest, TimerStartsAJobOnlyOnceTheCacheIsPastDue) {
  const SYSTEMTIME start = At(2007, 9, 2, 12, 0, 0);
  FixedLocalClock clock(start);
  SetBoardAddress(board_.Url(""));
  Open();
  // The live cache was made at 12:00:00; the shorter interval is 15 minutes.
  EXPECT_FALSE(dialog_->session().IsReloadDue(At(2007, 9, 2, 12, 15, 0)));
  EXPECT_TRUE(dialog_->session().IsReloadDue(At(2007, 9, 2, 12, 15, 1)));

  FixedLocalClock::Set(At(2007, 9, 2, 12, 15, 0));
  board_.ResetRequests();
  dialog_->SendMessage(WM_TIMER, kReloadTimerId);
  EXPECT_FALSE(dialog_->session().IsBusy());
  EXPECT_EQ(board_.Requests(FakeBoard::kIndexPath), 0);

  FixedLocalClock::Set(At(2007, 9, 2, 12, 15, 1));
  dialog_->SendMessage(WM_TIMER, kReloadTimerId);
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(board_.Requests(FakeBoard::kIndexPath), 1);
  EXPECT_TRUE(dialog_->HasTimer(kReloadTimerId));  // restarted after the launch

  // With 45 and 30 minutes the shorter one counts.
  ChooseListItem(*dialog_, IDC_NEW_INTERVAL, 2);
  const SYSTEMTIME loaded = dialog_->session().LiveCache().loadTime;
  SYSTEMTIME thirty = loaded;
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
  explicit GatedIndex(LoopbackServer& server) {
    server.server().Get(FakeBoard::kIndexPath,
                        [this](const httplib::Request&, httplib::Response& response) {
                          std::unique_lock<std::mutex> lock(lock_);
                          ++requests_;
                          changed_.notify_all();
                          changed_.wait_for(lock, 10s, [this] { return open_; });
                          response.set_content("<html></html>\n", "text/html");
                        });
  }
  ~GatedIndex() { Open(); }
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
  SetBoardAddress(server.Url());
  Open();
  ClickDlgItem(*dialog_, IDC_USE_NAME_LIST);  // no name-list fetch before the index
  ClickDlgItem(*dialog_, IDC_RELOAD_NOW);
  ASSERT_TRUE(ProcessEventsUntil([&] { return gate.requests() == 1; }, kJobDeadline));
  EXPECT_TRUE(dialog_->session().IsBusy());
  dialog_->SetDlgItemText(IDC_MAX_NAMES, "5");
  ClickDlgItem(*dialog_, IDC_RELOAD_NOW);
  // The second click read the settings and started nothing.
  EXPECT_EQ(dialog_->session().CopyOptions().maxNamesPerVote, 5);
  dialog_->SendMessage(WM_TIMER, kReloadTimerId);
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(gate.requests(), 1);
  SetBoardAddress(board_.Url(""));
}

// --- Report commands ----------------------------------------------------------

TEST_F(CounterDlgTest, TakeSnapshotCopiesOnlyWhenIdleWithNewData) {
  FixedLocalClock clock(At(2006, 3, 5, 12));
  board_.SetIndex({"1141500000"});
  board_.SetThread("1141500000", {{"2006/03/05", "10:00:00"}, {"2006/03/05", "11:00:00"}});
  SetBoardAddress(board_.Url(""));
  Open();
  dialog_->SetDlgItemText(IDC_DATE, "2006/03/05");

  // Idle, no new data: nothing copied.
  dialog_->TakeSnapshot();
  EXPECT_TRUE(dialog_->snapshotCache().threads.empty());

  // Busy: nothing copied, the new-data flag stays for later.
  LoopbackServer slow;
  GatedIndex gate(slow);
  slow.Start();
  ClickDlgItem(*dialog_, IDC_RELOAD_NOW);  // against the fake board: ends with one thread
  ASSERT_TRUE(WaitUntilIdle());
  SetBoardAddress(slow.Url());
  dialog_->session().StartReloadJob(false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return gate.requests() == 1; }, kJobDeadline));
  dialog_->TakeSnapshot();
  EXPECT_TRUE(dialog_->snapshotCache().threads.empty());
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle());

  // Idle with new data: a deep copy of the live cache.
  dialog_->TakeSnapshot();
  ASSERT_EQ(dialog_->snapshotCache().threads.size(), 1u);
  EXPECT_EQ(dialog_->snapshotCache().threads[0].posts.size(), 2u);
  EXPECT_EQ(dialog_->snapshotCache().loadTime, dialog_->session().LiveCache().loadTime);
  // Taken: the next take copies nothing.
  EXPECT_FALSE(dialog_->session().TakeSnapshot(const_cast<ThreadCache&>(dialog_->snapshotCache())));
  SetBoardAddress(board_.Url(""));
}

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
  ClickDlgItem(*dialog_, IDC_VIEW_RANKLIST);
  ASSERT_EQ(desktop_.opened.size(), 1u);
  const std::string path = desktop_.opened[0];
  EXPECT_EQ(path.rfind(desktop_.tempDir + "Velmora06Rank_", 0), 0u) << path;
  EXPECT_EQ(path.size(), desktop_.tempDir.size() + 14 + 8 + 5);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string html = ReadFileText(path);
  EXPECT_EQ(html.rfind("<html>\n", 0), 0u);
  EXPECT_NE(html.find("Total votes: 0<br>"), std::string::npos);  // the empty snapshot

  // A second View in the same second finds its first name taken.
  ClickDlgItem(*dialog_, IDC_VIEW_RANKLIST);
  ASSERT_EQ(desktop_.opened.size(), 2u);
  EXPECT_NE(desktop_.opened[1], desktop_.opened[0]);
}

TEST_F(CounterDlgTest, ViewNeverWritesThroughALinkPlantedAtTheNextName) {
  Open();
  const std::string victim = desktop_.tempDir + "victim";
  { std::ofstream(victim) << "precious"; }
  // Plant links at the first names of this second and the next.
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> planted;
  for (std::time_t seed : {now, now + 1}) {
    const std::string name = RankFileNamesFor(seed, desktop_.tempDir, 1)[0];
    ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
    planted.push_back(name);
  }
  ClickDlgItem(*dialog_, IDC_VIEW_RANKLIST);
  ASSERT_EQ(desktop_.opened.size(), 1u);
  EXPECT_EQ(ReadFileText(victim), "precious");
  for (const std::string& name : planted) EXPECT_NE(desktop_.opened[0], name);
  struct stat st;
  ASSERT_EQ(lstat(desktop_.opened[0].c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A ranklist cut short (here by a file size limit) is not shown as if it
// were the day's: nothing is opened and the partial file is removed.
TEST_F(CounterDlgTest, ViewOfAFileCutShortOpensNothingAndLeavesNothing) {
  Open();
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ClickDlgItem(*dialog_, IDC_VIEW_RANKLIST);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_TRUE(std::filesystem::is_empty(desktop_.tempDir));
}

TEST_F(CounterDlgTest, ViewWithoutATemporaryDirectoryDoesNothing) {
  Open();
  desktop_.tempDir = "/nonexistent-velmora-dir/";
  ClickDlgItem(*dialog_, IDC_VIEW_RANKLIST);
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_TRUE(desktop_.boxes.empty());
}

TEST_F(CounterDlgTest, SaveAsksForAFileAndWritesThere) {
  Open();
  // Cancelled: nothing written, no box.
  ClickDlgItem(*dialog_, IDC_SAVE_RANKLIST);
  ASSERT_EQ(desktop_.saveRequests.size(), 1u);
  EXPECT_EQ(desktop_.saveRequests[0].defaultExtension, "html");
  EXPECT_EQ(desktop_.saveRequests[0].flags, OFN_OVERWRITEPROMPT);
  EXPECT_EQ(desktop_.saveRequests[0].filter, "Html Files (*.html)|*.html||");
  EXPECT_EQ(desktop_.saveRequests[0].initialName, "");
  EXPECT_TRUE(desktop_.boxes.empty());

  desktop_.savePath = desktop_.tempDir + "saved.html";
  ClickDlgItem(*dialog_, IDC_SAVE_RANKLIST);
  EXPECT_EQ(ReadFileText(desktop_.savePath).rfind("<html>\n", 0), 0u);
  EXPECT_TRUE(desktop_.boxes.empty());

  desktop_.savePath = desktop_.tempDir + "no-such-dir/saved.html";
  ClickDlgItem(*dialog_, IDC_SAVE_RANKLIST);
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text, "Save failed");
  EXPECT_EQ(desktop_.boxes[0].caption, AfxGetAppName());
  EXPECT_EQ(desktop_.boxes[0].type, MB_OK);
}

// --- Console and notification area --------------------------------------------

TEST_F(CounterDlgTest, ConsoleShowsTheStreamsAsATerminalAndToggles) {
  Open();
  EXPECT_TRUE(IsLogConsoleVisible());
  std::printf("\nLoading x ...");
  std::printf("  0K\b\b\b\b 12K\b\b\b\bDONE\n");
  std::fprintf(stderr, "to stderr\n");
  DrainLogConsole();
  const std::string text = LogConsoleText();
  EXPECT_NE(text.find("\nLoading x ...DONE\nto stderr\n"), std::string::npos) << text;

  ClickDlgItem(*dialog_, IDC_TOGGLE_CONSOLE);
  EXPECT_FALSE(IsLogConsoleVisible());
  ClickDlgItem(*dialog_, IDC_TOGGLE_CONSOLE);
  EXPECT_TRUE(IsLogConsoleVisible());
}

TEST_F(CounterDlgTest, ClosingTheConsoleEndsTheProgram) {
  CCounterApp app;
  Open();
  app.m_pMainWnd = dialog_.get();
  CloseLogConsoleWindow();
  EXPECT_TRUE(ProcessEventsUntil([&] { return !dialog_->HasWindow(); }, 5s));
  EXPECT_EQ(dialog_->Result(), IDOK);
  app.m_pMainWnd = nullptr;
}

TEST_F(CounterDlgTest, MinimiseGoesToTheNotificationAreaAndALeftClickComesBack) {
  Open();
  MinimizeWindow(*dialog_);
  EXPECT_TRUE(IsNotifyIconShown(dialog_.get(), kTrayIconId));
  EXPECT_FALSE(IsWindowShown(*dialog_));
  EXPECT_FALSE(IsLogConsoleVisible());
  EXPECT_TRUE(dialog_->consoleVisible());
  ClickNotifyIcon(*dialog_, kTrayIconId, false);
  EXPECT_TRUE(IsWindowShown(*dialog_));
  EXPECT_FALSE(dialog_->IsIconic());
  EXPECT_TRUE(IsLogConsoleVisible());
  EXPECT_FALSE(IsNotifyIconShown(dialog_.get(), kTrayIconId));

  // A console hidden by the button stays hidden through minimise and restore.
  ClickDlgItem(*dialog_, IDC_TOGGLE_CONSOLE);
  MinimizeWindow(*dialog_);
  ClickNotifyIcon(*dialog_, kTrayIconId, false);
  EXPECT_TRUE(IsWindowShown(*dialog_));
  EXPECT_FALSE(IsLogConsoleVisible());
}

TEST_F(CounterDlgTest, TrayMenuViewsWhileTheDialogStaysHidden) {
  Open();
  MinimizeWindow(*dialog_);
  ChoosePopupMenuItemWhenShown("View latest ranklist");
  ClickNotifyIcon(*dialog_, kTrayIconId, true);
  EXPECT_EQ(LastPopupMenuItems(), (std::vector<std::string>{"View latest ranklist", "Close"}));
  EXPECT_EQ(desktop_.opened.size(), 1u);
  EXPECT_FALSE(IsWindowShown(*dialog_));
  EXPECT_TRUE(IsNotifyIconShown(dialog_.get(), kTrayIconId));

  // Dismissing the menu does nothing.
  ChoosePopupMenuItemWhenShown("");
  ClickNotifyIcon(*dialog_, kTrayIconId, true);
  EXPECT_EQ(desktop_.opened.size(), 1u);
  EXPECT_TRUE(dialog_->HasWindow());
}

// A minimised dialog paints the program's icon centred in its client area;
// a normal one paints only its background there.
TEST_F(CounterDlgTest, MinimisedDialogPaintsTheIconCentred) {
  desktop_.trayAvailable = false;  // so that minimising does not hide it
  Open();
  const int kIcon = 32;
  const std::vector<uint32_t> icon = IconPixels(LoadIcon(MainFrameIcon()), kIcon);
  ASSERT_EQ(icon.size(), size_t(kIcon * kIcon));
  auto centreMatchesIcon = [&] {
    int width = 0, height = 0;
    const std::vector<uint32_t> client = GrabClientArea(*dialog_, &width, &height);
    const int left = (width - kIcon + 1) / 2, top = (height - kIcon + 1) / 2;
    if (left < 0 || top < 0) return false;
    for (int y = 0; y < kIcon; ++y) {
      for (int x = 0; x < kIcon; ++x) {
        const uint32_t want = icon[size_t(y * kIcon + x)];
        if (want >> 24 != 0xFF) continue;  // only where the icon is opaque
        if (client[size_t((top + y) * width + left + x)] != want) return false;
      }
    }
    return true;
  };
  EXPECT_FALSE(centreMatchesIcon());
  MinimizeWindow(*dialog_);
  ASSERT_TRUE(dialog_->IsIconic());
  EXPECT_TRUE(centreMatchesIcon());
}

TEST_F(CounterDlgTest, WithoutANotificationAreaMinimisingKeepsTheDialogMinimised) {
  desktop_.trayAvailable = false;
  Open();
  MinimizeWindow(*dialog_);
  EXPECT_TRUE(IsWindowShown(*dialog_));
  EXPECT_TRUE(dialog_->IsIconic());
  EXPECT_FALSE(dialog_->trayIconShown());
  EXPECT_TRUE(IsLogConsoleVisible());
}

}  // namespace
