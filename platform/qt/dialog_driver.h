// Drives the Qt desktop's windows, the notification-area icon and its menu as
// a user would, and lets the event loop run; for tests of the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_window.h"

class QtDesktop;

// Clicks a push button or check box (it emits its click as the user's would).
void ClickDlgItem(DialogWindow& window, int id);
// Picks item index of a drop-down list as the user does.
void ChooseListItem(DialogWindow& window, int id, int index);
// Puts the focus on control id (0: leave it) and presses a key there.
enum class DriverKey { kEnter, kEscape, kF1, kF2, kF5, kShiftF5, kCtrlS, kTab };
void PressKey(DialogWindow& window, int focusId, DriverKey key);
// Presses a key in the log console's window.
void PressKeyInLogConsole(QtDesktop& desktop, DriverKey key);
// The window's close button (title bar) and its minimise button; both let
// the event loop run once, as the window manager's messages would.
void CloseWindow(DialogWindow& window);
void MinimizeWindow(DialogWindow& window);
// The log console window's close button.
void CloseLogConsoleWindow(QtDesktop& desktop);
// The log console's lines as the bytes written, joined with "\n", and as the
// window shows them, in UTF-8 (the pipe read first).
std::string LogConsoleText(QtDesktop& desktop);
std::string ShownLogConsoleText(QtDesktop& desktop);
// The id of the control that has the focus; -1 when none of the window's.
int FocusedDlgItem(const DialogWindow& window);
// The newest notification-area icon of the desktop is shown, and a button
// released over it; false when the desktop has none.
bool HasNotifyIcon(QtDesktop& desktop);
std::string NotifyIconTip(QtDesktop& desktop);
void ClickNotifyIcon(QtDesktop& desktop, bool rightButton);
// When the next pop-up menu shows, records its items and chooses the item with
// that text (empty: dismisses the menu).
void ChoosePopupMenuItemWhenShown(QtDesktop& desktop, const std::string& text);
std::vector<std::string> LastPopupMenuItems();
// When the next modal loop of a window starts, runs action on that window.
void WhenModalDialogShown(std::function<void(DialogWindow& window)> action);
// What the window paints in its client area now (its controls left out), and
// an icon at size x size pixels, as 32-bit ARGB pixels row by row.
std::vector<uint32_t> GrabClientArea(DialogWindow& window, int* width, int* height);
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
