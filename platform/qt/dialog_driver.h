// Drives dialogs and the notification-area icon through their real widgets,
// as a user would, and lets the event loop run; for tests of the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/win_types.h"

class CDialog;

// Clicks a push button or check box (it emits its click as the user's would).
void ClickDlgItem(CDialog& dialog, int id);
// Picks item index of a drop-down list as the user does (CBN_SELCHANGE).
void ChooseListItem(CDialog& dialog, int id, int index);
// Puts the focus on control id (0: leave it) and presses a key there.
enum class DriverKey { kEnter, kEscape, kF1, kTab };
void PressKey(CDialog& dialog, int focusId, DriverKey key);
// The window's close button (title bar) and its minimise button.
void CloseWindow(CDialog& dialog);
void MinimizeWindow(CDialog& dialog);
// The log console window's close button.
void CloseLogConsoleWindow();
// The window is shown (not hidden); a minimised window counts as shown.
bool IsWindowShown(const CDialog& dialog);
// The id of the control that has the focus; -1 when none of the dialog's.
int FocusedDlgItem(const CDialog& dialog);
// Left or right button released over the icon (window, id).
void ClickNotifyIcon(const CDialog& window, UINT id, bool rightButton);
// When the next pop-up menu shows, records its items and chooses the item with
// that text (empty: dismisses the menu).
void ChoosePopupMenuItemWhenShown(const std::string& text);
std::vector<std::string> LastPopupMenuItems();
// When the next modal dialog window of the program shows, runs action on it.
void WhenModalDialogShown(std::function<void(CDialog& dialog)> action);
// What the dialog itself paints in its client area now (its controls left
// out), and an icon at size x size pixels, as 32-bit ARGB pixels row by row
// (*width, *height given).
std::vector<uint32_t> GrabClientArea(const CDialog& dialog, int* width, int* height);
std::vector<uint32_t> IconPixels(HICON icon, int size);
// Runs the event loop until done() holds or timeout passes; returns done().
bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void ProcessEventsFor(std::chrono::milliseconds duration);

// Calls tick on the UI thread every period (a precise timer of the event
// loop) until it is destroyed; for benchmarks of the UI thread's
// responsiveness. Ticks come only while the event loop runs.
class UiTicker {
 public:
  UiTicker(std::chrono::milliseconds period, std::function<void()> tick);
  ~UiTicker();
  UiTicker(const UiTicker&) = delete;
  UiTicker& operator=(const UiTicker&) = delete;

 private:
  struct Timer;
  Timer* timer_;
};
