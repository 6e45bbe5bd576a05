// The application object: shows the counter's dialog modally; the program
// ends when the dialog ends. The Help command (F1) shows the About box.
#pragma once

#include <string>

#include "board/env.h"
#include "platform/win_app.h"

class CCounterApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  void OnHelp() override;

  // Set before the program runs: the season archive that every successful
  // reload's count goes to (recorded on the worker); empty for none.
  std::string m_archivePath;
  // What the program's reloads read (the board, the one its archived counts
  // name, and the name-list site), filled before the program runs.
  Env m_env;
  // Which program of this user on this display this is (1: the first); a
  // later one's window titles say so.
  int m_instanceNumber = 1;
};

// The one application object lives in main.cpp.
extern CCounterApp theApp;
