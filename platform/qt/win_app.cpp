#include "platform/qt/win_app.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

CWinApp* g_app = nullptr;
std::string g_appName = "Velmora06Counter";
// Made once and kept to the end of the process, so that windows and icons
// that static objects hold never outlive it.
QApplication* g_qtApplication = nullptr;
// QApplication keeps references to argc and argv for its lifetime.
int g_argc = 0;
std::vector<char*> g_argv;

std::string ProgramFileName(const char* path) {
  std::string name = path ? path : "";
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Qt ends the process when it finds no display; say why first, plainly.
bool HasDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

// Under LeakSanitizer: fontconfig's caches and the session bus connection
// that Qt opens for the notification area are kept to the end of the process
// on purpose; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

// Under ThreadSanitizer: Qt is not built with it, so the locks of Qt's own
// worker pools are invisible and their allocations look like races. Only what
// Qt itself calls is ignored; our own code stays watched.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n";
}

CWinApp::CWinApp() {
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

bool CWinApp::OnCommand(UINT id) {
  if (id != ID_HELP) return false;
  OnHelp();
  return true;
}

CWinApp* AfxGetApp() {
  return g_app;
}

const char* AfxGetAppName() {
  return g_appName.c_str();
}

bool AfxWinInit(int& argc, char** argv) {
  if (g_qtApplication) return true;
  if (argc > 0 && !ProgramFileName(argv[0]).empty()) g_appName = ProgramFileName(argv[0]);
  if (!HasDisplay(argc, argv)) {
    std::fprintf(stderr,
                 "%s: no display to show its windows on: start it from a desktop session, or "
                 "set DISPLAY (X11) or WAYLAND_DISPLAY\n",
                 g_appName.c_str());
    return false;
  }
  // The console echoes to the starting terminal; a terminal that went away
  // must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  g_argc = argc;
  g_argv.assign(argv, argv + argc);
  g_argv.push_back(nullptr);
  g_qtApplication = new QApplication(g_argc, g_argv.data());
  QApplication::setApplicationName(QString::fromStdString(g_appName));
  QApplication::setQuitOnLastWindowClosed(false);
  return true;
}

int AfxWinMain(int argc, char** argv) {
  if (!AfxWinInit(argc, argv)) return 1;
  if (g_app) g_app->InitInstance();
  return 0;
}
