// The save-file dialog: asks for a file name to write, through Desktop().
#pragma once

#include <string>

#include "platform/qt/desktop_services.h"

class CFileDialog {
 public:
  // openFileDialog must be FALSE (only saving is used). filter is
  // "Description|pattern|...||".
  CFileDialog(BOOL openFileDialog, const char* defaultExtension, const char* fileName,
              unsigned flags, const char* filter, CDialog* parent);
  // IDOK when a name was chosen, else IDCANCEL.
  int DoModal();
  // The full path chosen (with the default extension added when it had none).
  std::string GetPathName() const { return path_; }

 private:
  SaveFileRequest request_;
  CDialog* parent_;
  std::string path_;
};
