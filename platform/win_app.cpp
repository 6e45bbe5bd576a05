/*
 * Holds the current application object and its name in file-wide variables that the Afx functions
 * read. Run sets the name and the desktop before InitInstance and clears the desktop afterwards.
 */
#include "platform/win_app.h"

namespace {

CWinApp* g_app = nullptr;
std::string g_appName = "Velmora06Counter";

std::string ProgramFileName(const std::string& path) {
  std::string name = path;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  // A dot in first place is kept: "/opt/counter.bin" gives "counter", but ".counter" stays whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

CWinApp::CWinApp() {
  g_app = this;
}

CWinApp::~CWinApp() {
  // A newer object may have registered itself since; its entry must stay.
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run(Desktop& desktop, const std::string& programPath) {
  if (!ProgramFileName(programPath).empty()) g_appName = ProgramFileName(programPath);
  m_pDesktop = &desktop;
  InitInstance();
  m_pDesktop = nullptr;
  return 0;
}

bool CWinApp::OnCommand(UINT id) {
  if (id != static_cast<UINT>(ID_HELP)) return false;
  OnHelp();
  return true;
}

CWinApp* AfxGetApp() {
  return g_app;
}

const char* AfxGetAppName() {
  return g_appName.c_str();
}
