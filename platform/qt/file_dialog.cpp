/*
 * Gathers the arguments into one request, null strings becoming empty, and passes it to the
 * desktop when DoModal runs.
 */
#include "platform/qt/file_dialog.h"

CFileDialog::CFileDialog(BOOL, const char* defaultExtension, const char* fileName, unsigned flags,
                         const char* filter, CDialog* parent)
    : parent_(parent) {
  request_.defaultExtension = defaultExtension ? defaultExtension : "";
  request_.initialName = fileName ? fileName : "";
  request_.flags = flags;
  request_.filter = filter ? filter : "";
}

int CFileDialog::DoModal() {
  // A cancelled run must not leave an earlier run's path behind.
  path_.clear();
  return Desktop().AskSaveFileName(parent_, request_, &path_) ? IDOK : IDCANCEL;
}
