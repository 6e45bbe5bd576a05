// The desktop on Qt 6 Widgets: the program's one implementation of Desktop.
// This header shows no Qt type.
//
// StartQt sets up Qt for the process once; a QtDesktop is made after it and
// used on the windows' thread (the one that called StartQt). Qt's own
// messages go to the stderr the process had when StartQt ran (the starting
// terminal), never into the log console.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop.h"

class SingleInstance;

// Makes Qt's application, named after argv[0]; Qt's own options are taken out
// of argc and argv. False, with one line for people in *error, when there is
// no display to open (where Qt would abort). Later calls return true.
bool StartQt(int& argc, char** argv, std::string* error);

class QtDesktop : public Desktop {
 public:
  QtDesktop();
  ~QtDesktop() override;

  std::unique_ptr<DialogWindow> CreateDialogWindow(const DialogTemplate& templ,
                                                   DialogWindow* owner) override;
  void Post(std::function<void()> task) override;
  std::string TemporaryDirectory() override;
  void OpenWithDefaultHandler(const std::string& path) override;
  bool AskSaveFileName(DialogWindow* owner, const SaveFileRequest& request,
                       std::string* path) override;
  void ShowMessageBox(DialogWindow* owner, const MessageBoxText& box) override;
  bool NotificationAreaAvailable() override;
  std::unique_ptr<NotifyIcon> AddNotifyIcon(HICON icon, const std::string& tip,
                                            std::function<void(UINT mouse)> mouse) override;
  int TrackPopupMenu(const std::vector<MenuItem>& items, DialogWindow* owner) override;
  void OpenLogConsole(const std::string& title, DialogWindow* beside,
                      std::function<void()> closed) override;
  void CloseLogConsole() override;
  void ShowLogConsole(bool show) override;
  bool IsLogConsoleVisible() override;
  void WhenAskedToShow(std::function<void()> raise) override;
  void WhenAskedToEnd(std::function<void()> end) override;

  // The windows it places (the dialog with its console) go steps × 32 pixels
  // right and down from their place, as far as the screen has room: a later
  // instance's windows do not hide the first's.
  void OffsetWindows(int steps);

  // Hears the later starts that instance (claimed, outliving the desktop)
  // is asked by.
  void ListenForLaterStarts(SingleInstance& instance);

  // For the program's tests (dialog_driver.h).
  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};
