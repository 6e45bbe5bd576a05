// The services of the desktop that the program asks for outside its own
// windows, behind one object so that tests can replace them: the temporary
// directory, opening a file with the desktop's default handler, the save-file
// dialog, message boxes and whether the desktop has a notification area.
//
// Desktop() is the real implementation until SetDesktopForTesting installs
// another; the installed object is not owned and must outlive its use.
#pragma once

#include <string>

#include "platform/qt/win_types.h"

class CDialog;

struct SaveFileRequest {
  std::string defaultExtension;  // added to a typed name that has none
  std::string initialName;
  unsigned flags = 0;  // OFN_OVERWRITEPROMPT: ask before replacing a file
  // Filter entries as "Description|pattern|...|", ended by an empty entry.
  std::string filter;
};

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // The temporary directory, ending in "/"; empty when there is none.
  virtual std::string TemporaryDirectory() = 0;
  // Hands path to the desktop's default handler for its type.
  virtual void OpenWithDefaultHandler(const std::string& path) = 0;
  // Asks for a file to save to; true with *path when the user chose one.
  virtual bool AskSaveFileName(CDialog* owner, const SaveFileRequest& request,
                               std::string* path) = 0;
  // Shows a message box; returns the button pressed (IDOK).
  virtual int ShowMessageBox(CDialog* owner, const std::string& text, const std::string& caption,
                             UINT type) = 0;
  // The desktop shows notification-area icons.
  virtual bool NotificationAreaAvailable() = 0;
};

DesktopServices& Desktop();
void SetDesktopForTesting(DesktopServices* services);

// The calls the program makes, in the platform's words.
// Copies the temporary directory into buffer; returns its length, 0 when there
// is none, or the size needed when it does not fit.
unsigned GetTempPathA(unsigned bufferSize, char* buffer);
// A directory entry of that name exists (of any type, links not followed).
bool PathFileExistsA(const char* path);
// Opens file with the default handler ("open"); showCommand is a wish.
void ShellExecuteA(CDialog* owner, const char* verb, const char* file, const char* parameters,
                   const char* directory, int showCommand);
