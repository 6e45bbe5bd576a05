// Velmora06Counter: the desktop vote counter.

#include <cstdio>
#include <string>
#include <vector>

#include "app/counter_app.h"
#include "app/startup_options.h"
#include "board/site_addresses.h"
#include "platform/qt/win_app.h"

CCounterApp theApp;

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const ParsedStartup parsed = ParseStartupOptions(std::vector<std::string>(argv, argv + argc),
                                                   BoardAddress(), NameListSiteAddress());
  if (!parsed.run) return parsed.exitCode;
  SetBoardAddress(parsed.options.boardAddress);
  SetNameListSiteAddress(parsed.options.nameListSiteAddress);
  theApp.m_archivePath = parsed.options.archivePath;

  std::vector<std::string> rest = parsed.options.rest;
  std::vector<char*> args;
  for (std::string& arg : rest) args.push_back(arg.data());
  args.push_back(nullptr);
  return AfxWinMain(static_cast<int>(rest.size()), args.data());
}
