// The dialog, the About box and the log console on a real X server with a
// window manager, in the language and at the scale the environment gives
// (LANG, QT_SCALE_FACTOR; tests/e2e/dialog_fit_test.sh runs each pair): no
// control is smaller than its text needs, and both windows lie inside the
// screen's available area, overlapping only where it has no room for both.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/counter_app.h"
#include "app/counter_dlg.h"
#include "app/resource.h"
#include "platform/text_catalogue.h"
#include "tests/support/desktop_fixture.h"

namespace {

using namespace std::chrono_literals;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

std::string Describe(const ScreenRect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
         "+" + std::to_string(r.y);
}

class DialogFitTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As the program's main chooses it.
    SetTextLanguage(LanguageOfEnvironment());
    static int argc = 1;
    static char name[] = "Velmora06Counter";
    static char* argv[] = {name, nullptr};
    std::string error;
    ASSERT_TRUE(StartQt(argc, argv, &error)) << error;
  }
  static void TearDownTestSuite() { SetTextLanguage(TextLanguage::kEnglish); }

  TestQtDesktop desktop_;
  Env env_;
};

TEST_F(DialogFitTest, EveryControlFitsItsTextAndBothWindowsLieOnTheScreen) {
  CCounterDlg dialog(desktop_, env_);
  dialog.Create();
  DialogWindow& window = *dialog.window();
  window.Show(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return FramedByWindowManager(window, desktop_); }, 10s))
      << "the window manager framed neither window: dialog " << Describe(WindowFrame(window))
      << " shown " << window.IsShown() << ", console " << Describe(LogConsoleFrame(desktop_))
      << " shown " << desktop_.IsLogConsoleVisible();
  ProcessEventsFor(300ms);  // the placement after the frames are known

  EXPECT_EQ(ClippedControls(window), std::vector<std::string>{}) << Joined(ClippedControls(window));

  const ScreenRect area = AvailableScreenArea(window);
  const ScreenRect dialogFrame = WindowFrame(window);
  const ScreenRect consoleFrame = LogConsoleFrame(desktop_);
  EXPECT_TRUE(area.Contains(dialogFrame))
      << "dialog " << Describe(dialogFrame) << " outside " << Describe(area);
  EXPECT_TRUE(area.Contains(consoleFrame))
      << "console " << Describe(consoleFrame) << " outside " << Describe(area);
  // Side by side or one below the other, where the screen holds them so.
  const bool roomForBoth = dialogFrame.height + consoleFrame.height <= area.height ||
                           dialogFrame.width + consoleFrame.width <= area.width;
  if (roomForBoth) {
    EXPECT_FALSE(dialogFrame.Overlaps(consoleFrame))
        << "dialog " << Describe(dialogFrame) << ", console " << Describe(consoleFrame);
  }
}

TEST_F(DialogFitTest, TheAboutBoxFitsItsText) {
  CCounterApp app;
  app.m_pDesktop = &desktop_;
  CCounterDlg dialog(desktop_, env_);
  dialog.Create();
  app.m_pMainWnd = &dialog;
  std::vector<std::string> clipped{"the About box did not show"};
  ScreenRect aboutFrame, area;
  WhenModalDialogShown([&](DialogWindow& about) {
    ProcessEventsUntil([&] { return about.IsShown(); }, 5s);
    clipped = ClippedControls(about);
    aboutFrame = WindowFrame(about);
    area = AvailableScreenArea(about);
    PressKey(about, 0, DriverKey::kEscape);
  });
  PressKey(*dialog.window(), IDC_DATE, DriverKey::kF1);
  app.m_pMainWnd = nullptr;
  EXPECT_EQ(clipped, std::vector<std::string>{}) << Joined(clipped);
  EXPECT_TRUE(area.Contains(aboutFrame)) << Describe(aboutFrame) << " outside " << Describe(area);
}

// Qt's own dialogs (Save As, the message boxes' buttons) speak the language
// of ours, from Qt's translations.
TEST_F(DialogFitTest, QtsOwnTextsAreInTheSameLanguage) {
  const bool japanese = CurrentTextLanguage() == TextLanguage::kJapanese;
  EXPECT_EQ(QtOwnText("QPlatformTheme", "Cancel"),
            japanese ? "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB" : "Cancel")
      << "キャンセル";
  EXPECT_EQ(QtOwnText("QFileDialog", "Save As"),
            japanese ? "\xE5\x90\x8D\xE5\x89\x8D\xE3\x82\x92\xE4\xBB\x98\xE3\x81\x91\xE3\x81\xA6"
                       "\xE4\xBF\x9D\xE5\xAD\x98"
                     : "Save As")
      << "名前を付けて保存";
}

}  // namespace
