// The counter's dialog on a double of the desktop, without any windowing
// system: the message map's rows, the state shown in the title and the icon's
// tip, the causes of failed fetches, the reports' failures, the audit page,
// the tray menu and a later start's request to show the windows.
#include "app/counter_dlg.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/counter_app.h"
#include "app/res/resources.h"
#include "app/resource.h"
#include "board/env.h"
#include "platform/win_app.h"
#include "tests/support/fake_board.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/file_text.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/output_capture.h"

namespace {

using namespace std::chrono_literals;

// stdout and stderr into one capture, in the order written (the job's log and
// the dialog's lines about it, as the console shows them).
class LogCapture {
 public:
  LogCapture() : savedStderr_(dup(STDERR_FILENO)) { dup2(STDOUT_FILENO, STDERR_FILENO); }
  ~LogCapture() { Finish(); }
  std::string Finish() {
    if (savedStderr_ < 0) return text_;
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    savedStderr_ = -1;
    text_ = capture_.Finish();
    return text_;
  }

 private:
  StdoutCapture capture_;  // first: stderr follows it onto the capture
  int savedStderr_;
  std::string text_;
};

class CounterDlgFakeTest : public testing::Test {
 protected:
  void SetUp() override {
    board_.SetIndex({});
    board_.env().nameListSiteAddress = board_.Url("/");
  }
  void TearDown() override {
    dialog_.reset();
    desktop_.RunPosted();
  }

  CCounterDlg& Open() {
    dialog_ = std::make_unique<CCounterDlg>(desktop_, board_.env());
    dialog_->Create();
    return *dialog_;
  }
  FakeDialogWindow& W() { return *static_cast<FakeDialogWindow*>(dialog_->window()); }
  // Until the started job has ended and its end has reached the dialog.
  bool JobEndReachesTheDialog() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (desktop_.RunPosted() == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // One forced reload, its log kept.
  std::string Reload() {
    LogCapture log;
    W().Click(IDC_RELOAD_NOW);
    EXPECT_TRUE(JobEndReachesTheDialog());
    return log.Finish();
  }

  FakeDesktop desktop_;
  FakeBoard board_;
  std::unique_ptr<CCounterDlg> dialog_;
};

// --- The message map ----------------------------------------------------------

// Each control's notification is connected straight to its row's handler;
// each window event reaches its own.
TEST_F(CounterDlgFakeTest, EveryRowOfTheMapIsConnected) {
  const FixedLocalClock clock(At(2007, 9, 2, 12));
  board_.env().clock = clock;
  Open();
  struct Connection {
    int id;
    ControlEvent event;
  };
  const Connection connected[] = {
      {IDC_RELOAD_NOW, ControlEvent::kClicked},      {IDC_VIEW_RANKLIST, ControlEvent::kClicked},
      {IDC_NEW_INTERVAL, ControlEvent::kSelChanged}, {IDC_OLD_INTERVAL, ControlEvent::kSelChanged},
      {IDC_AUTO_RELOAD_NEW, ControlEvent::kClicked}, {IDC_AUTO_RELOAD_OLD, ControlEvent::kClicked},
      {IDC_TOGGLE_CONSOLE, ControlEvent::kClicked},  {IDC_USE_NAME_LIST, ControlEvent::kClicked},
      {IDC_SAVE_RANKLIST, ControlEvent::kClicked},   {IDC_USE_PROXY, ControlEvent::kClicked},
  };
  for (const Connection& c : connected) EXPECT_TRUE(W().HasConnection(c.id, c.event)) << c.id;
  EXPECT_FALSE(W().HasConnection(IDC_DATE, ControlEvent::kClicked)) << "edit boxes: no row";

  W().Click(IDC_AUTO_RELOAD_OLD);
  W().Pick(IDC_OLD_INTERVAL, 2);
  EXPECT_EQ(dialog_->session().CopyOptions().oldThreadInterval, 90);
  W().Click(IDC_USE_PROXY);
  EXPECT_TRUE(W().IsItemEnabled(IDC_PROXY));
  W().Type(IDC_DATE, "garbage");
  W().Tick(kReloadTimerId);
  EXPECT_EQ(W().ItemText(IDC_DATE), "2007/09/02");
  W().Paint();
  EXPECT_TRUE(W().drawn().erased);
  EXPECT_FALSE(W().drawn().icon);
  W().UserMinimizes();
  EXPECT_TRUE(dialog_->trayIconShown());
  W().Paint();
  EXPECT_TRUE(W().drawn().icon);
  EXPECT_EQ(W().drawn().x, (400 - 32 + 1) / 2);
  EXPECT_EQ(dialog_->OnQueryDragIcon(), LoadIcon(MainFrameIcon()));
  EXPECT_EQ(dialog_->SendTrayNotify(7, WM_LBUTTONUP), 1) << "a foreign icon";
  EXPECT_EQ(dialog_->SendTrayNotify(kTrayIconId, WM_LBUTTONUP), 0);
  EXPECT_FALSE(dialog_->trayIconShown());
  W().UserMinimizes();
  dialog_->DestroyWindow();  // WM_DESTROY
  EXPECT_FALSE(dialog_->trayIconShown());
  EXPECT_FALSE(desktop_.LiveIcon());
}

TEST_F(CounterDlgFakeTest, KeysAndTheWindowsCloseReachTheirCommands) {
  CCounterApp app;
  app.m_pDesktop = &desktop_;
  Open();
  app.m_pMainWnd = dialog_.get();
  // Enter and Escape leave the dialog open.
  W().PressCommandKey(IDOK);
  W().PressCommandKey(IDCANCEL);
  EXPECT_TRUE(dialog_->HasWindow());
  // F1: the About box, closed with its OK button.
  std::string aboutTitle;
  desktop_.onWindow = [&](FakeDialogWindow& about) {
    about.onModal = [&](FakeDialogWindow& shown) {
      aboutTitle = shown.Title();
      shown.Click(IDOK);
    };
  };
  W().PressCommandKey(ID_HELP);
  EXPECT_EQ(aboutTitle, "About Velmora06Counter");
  // F2: the audit page.
  W().PressCommandKey(ID_VIEW_AUDIT_PAGE);
  ASSERT_EQ(desktop_.opened.size(), 1u);
  EXPECT_NE(desktop_.opened[0].find("Velmora06Audit_"), std::string::npos);
  // The close button ends the dialog with OK.
  W().UserCloses();
  EXPECT_FALSE(dialog_->HasWindow());
  EXPECT_EQ(dialog_->Result(), IDOK);
  app.m_pMainWnd = nullptr;
}

// --- The state in the title and the icon's tip -------------------------------

// The title puts the state (with its time) first, so that a window manager
// cutting a long title keeps it; the tip names the program first.
TEST_F(CounterDlgFakeTest, TitleAndTipTellTheLastResultOrThatAReloadRuns) {
  const FixedLocalClock clock(At(2006, 3, 5, 19, 1, 58));
  board_.env().clock = clock;
  board_.env().boardAddress = board_.Url("");
  Open();
  EXPECT_EQ(W().Title(), "nothing loaded yet - Velmora06Counter");
  W().UserMinimizes();
  ASSERT_NE(desktop_.LiveIcon(), nullptr);
  EXPECT_EQ(desktop_.LiveIcon()->tip, "Velmora06 Counter - nothing loaded yet");

  const std::string log = Reload();
  EXPECT_NE(log.find("Loading succeeded"), std::string::npos) << log;
  EXPECT_EQ(W().Title(), "19:01:58 loaded - Velmora06Counter");
  EXPECT_EQ(desktop_.LiveIcon()->tip, "Velmora06 Counter - 19:01:58 loaded");

  // A job that runs says so.
  LoopbackServer slow;
  slow.server().Get(FakeBoard::kIndexPath, [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(300ms);
    res.set_content("<html></html>\n", "text/html");
  });
  slow.Start();
  board_.env().boardAddress = slow.Url();
  {
    LogCapture quiet;
    dialog_->StartReloadJob(true);
    EXPECT_EQ(W().Title(), "reloading - Velmora06Counter");
    EXPECT_EQ(desktop_.LiveIcon()->tip, "Velmora06 Counter - reloading");
    EXPECT_TRUE(JobEndReachesTheDialog());
  }
  board_.env().boardAddress = board_.Url("");
}

// A program started beside the first says which it is, in both windows'
// titles; the first's titles are as they always were.
TEST_F(CounterDlgFakeTest, ALaterInstanceNumbersItsTitles) {
  for (int number : {1, 2, 3}) {
    dialog_ = std::make_unique<CCounterDlg>(desktop_, board_.env());
    dialog_->SetInstanceNumber(number);
    dialog_->Create();
    const std::string suffix = number == 1 ? "" : " (" + std::to_string(number) + ")";
    EXPECT_EQ(W().Title(), "nothing loaded yet - Velmora06Counter" + suffix);
    EXPECT_EQ(desktop_.consoleTitle, "Velmora Log console" + suffix);
  }
}

// The cause of a failed fetch follows the step's line on the console, as
// velmora-count writes it; the title says why the reload failed; a failure
// after a success, while the dialog is in the tray, is told once.
TEST_F(CounterDlgFakeTest, AFailedReloadSaysWhyWhereTheUserLooks) {
  const FixedLocalClock clock(At(2006, 3, 5, 19, 16, 2));
  board_.env().clock = clock;
  board_.env().boardAddress = board_.Url("");
  Open();
  W().UserMinimizes();
  Reload();
  ASSERT_TRUE(desktop_.LiveIcon()->messages.empty()) << "a success is no news";

  const std::string closed = [] {
    LoopbackServer gone;
    gone.Start();
    return gone.Url();
  }();
  board_.env().boardAddress = closed;
  const std::string log = Reload();
  const std::string index = closed + "/vote/subback.html";
  EXPECT_NE(log.find("FAILED\nVelmora06Counter: cannot fetch " + index + ": Couldn't connect"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("------------------Loading failed--------------------"), std::string::npos);
  EXPECT_EQ(W().Title(),
            "19:16:02 reload failed: couldn't connect to server; next try 19:16:12 - "
            "Velmora06Counter");
  const auto& messages = desktop_.LiveIcon()->messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, "Velmora06 Counter");
  EXPECT_EQ(messages[0].second,
            "19:16:02 reload failed: couldn't connect to server; next try 19:16:12");

  Reload();  // fails again: nothing new to tell
  EXPECT_EQ(desktop_.LiveIcon()->messages.size(), 1u);
  board_.env().boardAddress = board_.Url("");
}

// --- Reports ------------------------------------------------------------------

TEST_F(CounterDlgFakeTest, ViewsOwnFailuresGetABoxWithTheReason) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> undo;
    const char* reasonPart;
  };
  rlimit savedLimit;
  getrlimit(RLIMIT_FSIZE, &savedLimit);
  auto savedHandler = SIG_DFL;
  const Case cases[] = {
      {"no temporary directory", [&] { desktop_.tempDir = "/nonexistent-velmora-dir/"; }, [] {},
       "/nonexistent-velmora-dir/"},
      {"a directory nobody may write",
       [&] {
         mkdir((desktop_.tempDir + "locked").c_str(), 0500);
         desktop_.tempDir += "locked/";
       },
       [] {}, geteuid() == 0 ? nullptr : "Permission denied"},
      {"a write cut short",
       [&] {
         savedHandler = std::signal(SIGXFSZ, SIG_IGN);
         rlimit small = savedLimit;
         small.rlim_cur = 64;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         setrlimit(RLIMIT_FSIZE, &savedLimit);
         std::signal(SIGXFSZ, savedHandler);
       },
       "File too large"},
  };
  Open();
  const std::string home = desktop_.tempDir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_.tempDir = home;
    desktop_.boxes.clear();
    c.arrange();
    if (!c.reasonPart) continue;  // root writes anywhere
    W().Click(IDC_VIEW_RANKLIST);
    c.undo();
    EXPECT_TRUE(desktop_.opened.empty());
    ASSERT_EQ(desktop_.boxes.size(), 1u);
    EXPECT_EQ(desktop_.boxes[0].text, "View failed");
    EXPECT_NE(desktop_.boxes[0].detail.find(c.reasonPart), std::string::npos)
        << desktop_.boxes[0].detail;
    EXPECT_EQ(desktop_.boxes[0].caption, AfxGetAppName());
  }
  // Nothing partial is left behind: the run's folder is all there is.
  EXPECT_TRUE(std::filesystem::is_empty(home + "locked"));
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
    if (entry.path().filename() != "locked") {
      EXPECT_TRUE(std::filesystem::is_empty(entry.path())) << entry.path();
    }
  }
}

// The audit page of the same snapshot that View counts, as its own new file.
TEST_F(CounterDlgFakeTest, TheAuditPageComesFromTheTrayMenuAndF2) {
  const FixedLocalClock clock(At(2006, 3, 5, 12));
  board_.env().clock = clock;
  board_.SetIndex({"1141500000"});
  board_.SetThread("1141500000", {{"2006/03/05", "10:00:00"}, {"2006/03/05", "11:00:00"}});
  board_.env().boardAddress = board_.Url("");
  Open();
  W().Type(IDC_DATE, "2006/03/05");
  W().Click(IDC_USE_NAME_LIST);
  Reload();
  W().UserMinimizes();
  desktop_.menuChoice = "View &audit page";
  dialog_->SendTrayNotify(kTrayIconId, WM_RBUTTONUP);
  ASSERT_EQ(desktop_.menus.size(), 1u);
  std::vector<std::string> texts;
  for (const MenuItem& item : desktop_.menus[0]) texts.push_back(item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"&View latest ranklist", "View &audit page",
                                             "&Stop reload", "&Close"}));
  EXPECT_FALSE(desktop_.menus[0][2].enabled) << "no reload runs to stop";
  ASSERT_EQ(desktop_.opened.size(), 1u);
  const std::string& page = desktop_.opened[0];
  const std::string folder = dialog_->reportFolder();
  EXPECT_EQ(folder.rfind(desktop_.tempDir + "Velmora06Counter-", 0), 0u) << folder;
  EXPECT_EQ(page.rfind(folder + "Velmora06Audit_", 0), 0u) << page;
  EXPECT_EQ(page.size(), folder.size() + 15 + 8 + 5);
  const std::string html = ReadFileText(page);
  EXPECT_NE(html.find("1141500000"), std::string::npos) << "the snapshot's thread is listed";
  EXPECT_NE(html.find("<h2 id=\"patterns\">Patterns worth a second look</h2>"), std::string::npos)
      << "the page reviews the day's vote patterns as velmora-count's does";
  EXPECT_FALSE(W().IsShown()) << "the dialog stays in the tray";

  desktop_.menuChoice = "&View latest ranklist";
  dialog_->SendTrayNotify(kTrayIconId, WM_RBUTTONUP);
  ASSERT_EQ(desktop_.opened.size(), 2u);
  EXPECT_NE(ReadFileText(desktop_.opened[1]).find("Total votes: 2<br>"), std::string::npos);
}

// --- A later start ---------------------------------------------------------

TEST_F(CounterDlgFakeTest, ALaterStartShowsTheWindowsWhereverTheyAre) {
  Open();
  ASSERT_TRUE(desktop_.askedToShow);
  // From the tray: as a left click on the icon.
  W().UserMinimizes();
  ASSERT_FALSE(W().IsShown());
  desktop_.askedToShow();
  EXPECT_TRUE(W().IsShown());
  EXPECT_FALSE(W().IsMinimized());
  EXPECT_TRUE(desktop_.consoleShown);
  EXPECT_FALSE(dialog_->trayIconShown());
  EXPECT_TRUE(W().frontmost());
  // Behind other windows, with the console hidden by the button: the dialog
  // comes to the front and the console stays hidden.
  W().Click(IDC_TOGGLE_CONSOLE);
  W().ClearFrontmost();
  desktop_.askedToShow();
  EXPECT_TRUE(W().frontmost());
  EXPECT_FALSE(desktop_.consoleShown);
  // Minimised where there is no notification area.
  desktop_.trayAvailable = false;
  W().UserMinimizes();
  ASSERT_TRUE(W().IsMinimized());
  desktop_.askedToShow();
  EXPECT_FALSE(W().IsMinimized());
}

}  // namespace
