// What the counter's dialog does the same whichever desktop it runs on,
// checked on both doubles: the desktop without any windowing system and the
// real widgets on Qt's offscreen platform. Each double comes with a user who
// works it the way that desktop is worked.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "app/counter_dlg.h"
#include "app/resource.h"
#include "board/env.h"
#include "platform/win_app.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/fake_board.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/file_text.h"

namespace {

using namespace std::chrono_literals;

// What a user of DesktopDouble does, and whether the dialog has handled it.
template <class DesktopDouble>
struct User;

template <>
struct User<FakeDesktop> {
  static void Click(DialogWindow& window, int id) {
    static_cast<FakeDialogWindow&>(window).Click(id);
  }
  static void CloseConsole(FakeDesktop& desktop) {
    ASSERT_TRUE(desktop.consoleClosed);
    EXPECT_EQ(desktop.consoleTitle, "Velmora Log console");
    desktop.consoleClosed();
  }
  // The fake delivers what the user does at once.
  static bool Handled(FakeDesktop&, const std::function<bool()>& done) { return done(); }
  static void Settle(FakeDesktop& desktop) { desktop.RunPosted(); }
};

template <>
struct User<TestQtDesktop> {
  static void Click(DialogWindow& window, int id) { ClickDlgItem(window, id); }
  static void CloseConsole(TestQtDesktop& desktop) { CloseLogConsoleWindow(desktop); }
  // Qt delivers it through its event loop (waited for at most 5 s).
  static bool Handled(TestQtDesktop&, const std::function<bool()>& done) {
    return ProcessEventsUntil(done, 5s);
  }
  static void Settle(TestQtDesktop&) {}
};

template <class DesktopDouble>
class CounterDlgOnBothTest : public testing::Test {
 protected:
  using U = User<DesktopDouble>;

  static void SetUpTestSuite() { InitOffscreenApplication(); }
  void SetUp() override {
    board_.SetIndex({});
    board_.env().nameListSiteAddress = board_.Url("/");
  }
  void TearDown() override {
    dialog_.reset();
    U::Settle(desktop_);
  }

  CCounterDlg& Open() {
    dialog_ = std::make_unique<CCounterDlg>(desktop_, board_.env());
    dialog_->Create();
    return *dialog_;
  }
  DialogWindow& W() { return *dialog_->window(); }

  DesktopDouble desktop_;
  FakeBoard board_;
  std::unique_ptr<CCounterDlg> dialog_;
};

using BothDesktops = testing::Types<FakeDesktop, TestQtDesktop>;
// Names each run for its double: ".../Fake", ".../Qt".
struct DesktopName {
  template <class DesktopDouble>
  static std::string GetName(int) {
    return std::is_same_v<DesktopDouble, FakeDesktop> ? "Fake" : "Qt";
  }
};
TYPED_TEST_SUITE(CounterDlgOnBothTest, BothDesktops, DesktopName);

// Save asks for a file (html, asking before it replaces one) and writes the
// ranklist there; a cancel writes nothing, and a failed write says why in a
// box. The first request starts in no folder, a later one where the last
// save went.
TYPED_TEST(CounterDlgOnBothTest, SaveAsksForAFileWritesThereAndSaysWhyItFailed) {
  using U = typename TestFixture::U;
  auto& desktop = this->desktop_;
  this->Open();

  U::Click(this->W(), IDC_SAVE_RANKLIST);
  ASSERT_EQ(desktop.saveRequests.size(), 1u);
  EXPECT_EQ(desktop.saveRequests[0].defaultExtension, "html");
  EXPECT_TRUE(desktop.saveRequests[0].askBeforeReplacing);
  EXPECT_EQ(desktop.saveRequests[0].filter, "Html Files (*.html)|*.html||");
  EXPECT_EQ(desktop.saveRequests[0].folder, "");
  EXPECT_TRUE(desktop.boxes.empty());

  desktop.savePath = desktop.tempDir + "saved.html";
  U::Click(this->W(), IDC_SAVE_RANKLIST);
  EXPECT_EQ(ReadFileText(desktop.savePath).rfind("<html>\n", 0), 0u);
  EXPECT_TRUE(desktop.boxes.empty());

  desktop.savePath = desktop.tempDir + "no-such-dir/saved.html";
  U::Click(this->W(), IDC_SAVE_RANKLIST);
  ASSERT_EQ(desktop.saveRequests.size(), 3u);
  EXPECT_EQ(desktop.saveRequests[2].folder, desktop.tempDir);
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text, "Save failed");
  EXPECT_EQ(desktop.boxes[0].caption, AfxGetAppName());
  EXPECT_EQ(desktop.boxes[0].detail, desktop.savePath + ": No such file or directory");
}

// Closing the log console ends the dialog with OK.
TYPED_TEST(CounterDlgOnBothTest, ClosingTheConsoleEndsTheDialog) {
  using U = typename TestFixture::U;
  this->Open();
  U::CloseConsole(this->desktop_);
  EXPECT_TRUE(U::Handled(this->desktop_, [&] { return !this->dialog_->HasWindow(); }));
  EXPECT_EQ(this->dialog_->Result(), IDOK);
}

}  // namespace
