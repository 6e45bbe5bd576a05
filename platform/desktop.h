// Everything the desktop program asks of the desktop it runs on, behind one
// object: the windows of its dialogs, the notification area, the log console,
// the save-file dialog and message boxes, the temporary directory, opening a
// file with its default handler, and a way onto the windows' thread. The Qt
// implementation is platform/qt/qt_desktop.h; tests use a double.
//
// The program makes one Desktop at start and passes it to whatever needs it;
// it outlives every dialog. All members run on the windows' thread, except
// Post, which any thread may call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/dialog_window.h"

struct SaveFileRequest {
  std::string defaultExtension;  // added to a typed name that has none
  // Filter entries as "Description|pattern|...|", ended by an empty entry.
  std::string filter;
  bool askBeforeReplacing = true;  // confirm before an existing file is chosen
  std::string folder;              // where the dialog starts; empty: its own choice
};

struct MessageBoxText {
  std::string text;
  std::string detail;  // a second paragraph, such as the reason; may be empty
  std::string caption;
};

struct MenuItem {
  std::string text;
  int command = 0;
  bool enabled = true;  // a disabled item shows but cannot be chosen
};

// The program's icon in the notification area while it lives; removed when
// it is destroyed.
class NotifyIcon {
 public:
  virtual ~NotifyIcon() = default;
  virtual void SetTip(const std::string& tip) = 0;
  // A short notification beside the icon, where the desktop shows them.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // A window built from templ, hidden; owner (may be null) is the window it
  // belongs to. templ must outlive the window.
  virtual std::unique_ptr<DialogWindow> CreateDialogWindow(const DialogTemplate& templ,
                                                           DialogWindow* owner) = 0;
  // Runs task on the windows' thread, soon and in the order posted. Any
  // thread may post; a task that finds its object gone must check for that.
  virtual void Post(std::function<void()> task) = 0;

  // The temporary directory, ending in "/"; empty when there is none.
  virtual std::string TemporaryDirectory() = 0;
  // Hands path to the desktop's default handler for its type.
  virtual void OpenWithDefaultHandler(const std::string& path) = 0;
  // Asks for a file to save to; true with *path when the user chose one.
  virtual bool AskSaveFileName(DialogWindow* owner, const SaveFileRequest& request,
                               std::string* path) = 0;
  // A message box with an OK button and no icon; returns when it is closed.
  virtual void ShowMessageBox(DialogWindow* owner, const MessageBoxText& box) = 0;

  // The desktop shows notification-area icons.
  virtual bool NotificationAreaAvailable() = 0;
  // Adds the icon with its tip; a release of a mouse button over it calls
  // mouse with WM_LBUTTONUP or WM_RBUTTONUP (WM_LBUTTONDBLCLK for a double
  // click). Never null: without a notification area the icon is not seen.
  virtual std::unique_ptr<NotifyIcon> AddNotifyIcon(HICON icon, const std::string& tip,
                                                    std::function<void(UINT mouse)> mouse) = 0;
  // Shows a pop-up menu at the mouse position; returns the chosen item's
  // command once the user has chosen, or 0 when the menu was dismissed.
  virtual int TrackPopupMenu(const std::vector<MenuItem>& items, DialogWindow* owner) = 0;

  // The log console: one window for the process that shows what stdout and
  // stderr receive (as a terminal would). The first open makes it, placed
  // beside the window beside (may be null), binds both streams to it and
  // shows it; closed is called (later, on the windows' thread) when the user
  // closes the console window. CloseLogConsole binds the streams back and
  // hides the window, which stays for a later open.
  virtual void OpenLogConsole(const std::string& title, DialogWindow* beside,
                              std::function<void()> closed) = 0;
  virtual void CloseLogConsole() = 0;
  virtual void ShowLogConsole(bool show) = 0;
  virtual bool IsLogConsoleVisible() = 0;

  // raise is called whenever another start of the program asks this one to
  // show its windows instead (an empty one stops listening).
  virtual void WhenAskedToShow(std::function<void()> raise) = 0;
  // end is called, on the windows' thread, when the process is asked to end
  // (SIGTERM, SIGINT, SIGHUP), after any modal box or file dialog has been
  // closed, so that the program ends as its Close ends it and cleans up
  // after itself. A second such signal ends the process at once. An empty
  // one stops listening.
  virtual void WhenAskedToEnd(std::function<void()> end) = 0;
};
