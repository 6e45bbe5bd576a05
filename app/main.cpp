// Velmora06Counter: the desktop vote counter.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/counter_app.h"
#include "app/startup_options.h"
#include "board/env.h"
#include "platform/qt/qt_desktop.h"
#include "platform/single_instance.h"
#include "platform/text_catalogue.h"

CCounterApp theApp;

namespace {

constexpr auto kAnswerWait = std::chrono::seconds(3);

// True when this start should end because the program that runs on this
// display already has been asked to show its windows.
bool ShownByTheRunningProgram(SingleInstance& instance) {
  switch (instance.AskHolderToShow(kAnswerWait)) {
    case HolderAnswer::kShown:
      std::fputs(
          "Velmora06Counter: already running on this display; its windows are shown now. The "
          "options of this start were not passed on to it (--new-instance starts another "
          "program).\n",
          stderr);
      return true;
    case HolderAnswer::kNotOurs:
      std::fputs(
          "Velmora06Counter: another user's program holds this display's name; starting "
          "without it\n",
          stderr);
      return false;
    case HolderAnswer::kNoAnswer:
      // It has just ended, or hangs: this start takes the name if it can.
      if (!instance.Claim()) {
        std::fputs(
            "Velmora06Counter: the program running on this display does not answer; "
            "starting another\n",
            stderr);
      }
      return false;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // One heap for every thread. The program runs for days, and the posts of
  // each reload are made on helper threads and freed on others: with an
  // arena per thread the freed memory stays scattered among them, and the
  // peak grew by megabytes a day. The threads rarely allocate at once.
  mallopt(M_ARENA_MAX, 1);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const ParsedStartup parsed =
      ParseStartupOptions(std::vector<std::string>(argv, argv + argc), theApp.m_env.boardAddress,
                          theApp.m_env.nameListSiteAddress);
  if (!parsed.run) return parsed.exitCode;
  const StartupOptions& options = parsed.options;
  // The locale's language, as the C library would pick it: LC_ALL, then
  // LC_MESSAGES, then LANG (no generated locale needed for it).
  SetTextLanguage(LanguageOfEnvironment());
  theApp.m_env.boardAddress = options.boardAddress;
  theApp.m_env.nameListSiteAddress = options.nameListSiteAddress;
  theApp.m_archivePath = options.archivePath;

  const std::optional<std::string> display =
      SharedDisplay(options.rest, std::getenv("QT_QPA_PLATFORM"), std::getenv("WAYLAND_DISPLAY"),
                    std::getenv("DISPLAY"));
  SingleInstance instance(InstanceKey(display.value_or("")));
  if (display && !instance.Claim() && !options.newInstance && ShownByTheRunningProgram(instance)) {
    return 0;
  }
  // A program beside the first (--new-instance, or the first hangs) takes a
  // number of its own: its windows say which it is and stand apart.
  const int number = display && instance.ListeningFd() < 0 ? instance.ClaimNumber() : 1;
  theApp.m_instanceNumber = std::max(number, 1);

  std::vector<std::string> rest = options.rest;
  std::vector<char*> args;
  for (std::string& arg : rest) args.push_back(arg.data());
  args.push_back(nullptr);
  int qtArgc = static_cast<int>(rest.size());
  std::string error;
  if (!StartQt(qtArgc, args.data(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  QtDesktop desktop;
  if (theApp.m_instanceNumber == 1) {
    desktop.ListenForLaterStarts(instance);
  } else {
    desktop.OffsetWindows(theApp.m_instanceNumber - 1);
  }
  return theApp.Run(desktop, rest.front());
}
