// The application object: one per program, named after the program file. It
// creates the windowing system's application on start-up, runs InitInstance
// and ends the program when InitInstance returns.
#pragma once

#include <string>

#include "platform/qt/win_types.h"

class CDialog;

class CWinApp {
 public:
  // The one application object registers itself; AfxGetApp returns it.
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Runs the program; its result is ignored (FALSE ends the program).
  virtual BOOL InitInstance() { return FALSE; }
  // Commands that no window handled (the application's message map). True
  // when handled. Base: ID_HELP runs OnHelp.
  virtual bool OnCommand(UINT id);
  // The Help command. Base: nothing.
  virtual void OnHelp() {}

  CDialog* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();
// The application's name: the program file's name without directory and
// extension. Also the default caption of message boxes.
const char* AfxGetAppName();

// Sets up the windowing system for this process (once; later calls do
// nothing) and names the application after argv[0]. Qt's own options in argv
// are taken out. Returns false when no display could be opened.
bool AfxWinInit(int& argc, char** argv);
// AfxWinInit, then the application object's InitInstance. Returns the
// process's exit code.
int AfxWinMain(int argc, char** argv);
