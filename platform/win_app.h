// The application object: one per program, named after the program file. Run
// makes it the program on a desktop: InitInstance runs, and the program ends
// when it returns.
#pragma once

#include <string>

#include "platform/desktop.h"
#include "platform/win_types.h"

class CDialog;

class CWinApp {
 public:
  // The one application object registers itself; AfxGetApp returns it.
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Names the application after programPath (its file name without
  // directory and extension), then runs InitInstance on desktop, which must
  // outlive the call. Returns the process's exit code.
  int Run(Desktop& desktop, const std::string& programPath);

  // Runs the program; its result is ignored (FALSE ends the program).
  virtual BOOL InitInstance() { return FALSE; }
  // Commands that no window handled (the application's message map). True
  // when handled. Base: ID_HELP runs OnHelp.
  virtual bool OnCommand(UINT id);
  // The Help command. Base: nothing.
  virtual void OnHelp() {}

  // The desktop of Run; tests that call InitInstance themselves set it.
  Desktop* m_pDesktop = nullptr;
  CDialog* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();
// The application's name: the program file's name without directory and
// extension ("Velmora06Counter" until Run names it). Also the default caption
// of message boxes.
const char* AfxGetAppName();
