// The application object: shows the counter's dialog modally; the program
// ends when the dialog ends. The Help command (F1) shows the About box.
#pragma once

#include "platform/win_app.h"

class CCounterApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  void OnHelp() override;
};

// The one application object lives in main.cpp.
extern CCounterApp theApp;
