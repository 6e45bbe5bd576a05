// The About box: the program's name, version and year; OK, Enter, Escape and
// its close button close it.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(Desktop& desktop, CDialog* parent = nullptr);
};
