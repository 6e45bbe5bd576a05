// What a dialog asks of its window: its controls by id, the window itself, its
// timers and its painting. The desktop makes one window per dialog from the
// dialog's template (desktop.h); the Qt implementation lives in platform/qt/,
// and tests use a double.
//
// A window is owned by its dialog and used on the windows' thread only. The
// handlers given to Connect and SetEvents are called on that thread while the
// window lives, never after it is destroyed.
#pragma once

#include <functional>
#include <string>

#include "platform/win_types.h"

// What the user does to a control.
enum class ControlEvent {
  kClicked,     // a push button or check box was clicked (a check box toggles first)
  kSelChanged,  // an item of a drop-down list was picked
};

// What the window reports of itself; any of them may be empty.
struct WindowEvents {
  // The window's close button or the window manager's Close: SC_CLOSE.
  std::function<void(UINT command)> sysCommand;
  // The window was minimised (SIZE_MINIMIZED) or came back (SIZE_RESTORED),
  // with its client size; told once the change is complete.
  std::function<void(UINT type, int cx, int cy)> size;
  std::function<void(UINT id)> timer;
  // The window paints itself; EraseBackground and DrawIcon work only here.
  std::function<void()> paint;
  // A command from the keyboard: IDOK (Enter with no push button focused),
  // IDCANCEL (Escape), or the command of an accelerator of the template.
  std::function<void(int id)> command;
};

struct ClientSize {
  int width = 0;
  int height = 0;
};

class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  // Controls by id. An id the template does not hold reads as empty,
  // unchecked, without selection (-1) and disabled, and ignores writes.
  virtual std::string ItemText(int id) const = 0;
  virtual void SetItemText(int id, const std::string& text) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  // A drop-down list's items: emptied (no selection), then added at the end.
  virtual void ClearList(int id) = 0;
  virtual void AddListItem(int id, const std::string& text) = 0;
  virtual int Selection(int id) const = 0;
  virtual void SetSelection(int id, int index) = 0;
  virtual void EnableItem(int id, bool enable) = 0;
  virtual bool IsItemEnabled(int id) const = 0;
  // handler runs each time event happens to control id; one handler per
  // control and event (a later one replaces it).
  virtual void Connect(int id, ControlEvent event, std::function<void()> handler) = 0;
  virtual void SetEvents(WindowEvents events) = 0;

  // The window. Show(true) shows it as it was (minimised or not); a hidden
  // window has no task-bar button.
  virtual void Show(bool show) = 0;
  virtual bool IsShown() const = 0;
  virtual bool IsMinimized() const = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  // Raises the window and gives it the focus.
  virtual void BringToFront() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;
  virtual void SetIcon(HICON icon) = 0;
  // Puts the focus on the first enabled tab stop of the template.
  virtual void FocusFirstTabStop() = 0;

  // Timers: the timer event with id every periodMs until KillTimer or the
  // window's end. Setting an id that runs restarts it.
  virtual void SetTimer(UINT id, UINT periodMs) = 0;
  virtual void KillTimer(UINT id) = 0;
  virtual bool HasTimer(UINT id) const = 0;

  // Painting, inside the paint event only (elsewhere they do nothing).
  virtual ClientSize Client() const = 0;
  virtual void EraseBackground() = 0;
  virtual void DrawIcon(int x, int y, HICON icon) = 0;

  // Runs the windows' events until EndModalLoop; the window is modal to its
  // owner, if it has one, meanwhile.
  virtual void RunModalLoop() = 0;
  virtual void EndModalLoop() = 0;
};
