// The desktop's services outside its windows, as both desktop doubles give
// them to the program: a temporary directory of the double's own, and an
// opener, a save dialog, message boxes and a notification area that record
// what the program asked and answer as the test says.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"
#include "tests/support/test_directory.h"

// Layered over DesktopBase (Desktop, or a real desktop whose services the
// test takes over); the windows stay DesktopBase's.
template <class DesktopBase>
class RecordedDesktopServices : public DesktopBase {
 public:
  // tempDir starts as a directory of its own, which goes with the double
  // whatever tempDir says by then.
  RecordedDesktopServices() { tempDir = ownDir_.path().string() + "/"; }

  std::string TemporaryDirectory() override { return tempDir; }
  void OpenWithDefaultHandler(const std::string& path) override { opened.push_back(path); }
  bool AskSaveFileName(DialogWindow*, const SaveFileRequest& request, std::string* path) override {
    saveRequests.push_back(request);
    if (savePath.empty()) return false;
    *path = savePath;
    return true;
  }
  void ShowMessageBox(DialogWindow*, const MessageBoxText& box) override { boxes.push_back(box); }
  bool NotificationAreaAvailable() override { return trayAvailable; }

  std::string tempDir;
  std::vector<std::string> opened;
  std::vector<SaveFileRequest> saveRequests;
  std::string savePath;  // empty: the user cancels
  std::vector<MessageBoxText> boxes;
  bool trayAvailable = true;

 private:
  TestDirectory ownDir_{"desktop-test"};
};
