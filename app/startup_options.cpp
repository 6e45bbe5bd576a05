/*
 * Turns the desktop program's arguments into a ParsedStartup, which says whether to run and with
 * which options, and works out which display a start belongs to. ParseStartupOptions stores the
 * default addresses, lets CLI11 write over them, checks and tidies the result, and gathers the
 * arguments CLI11 did not know in rest. SharedDisplay searches that same rest for a platform
 * choice, so it needs the list as the parse left it, with the program name first.
 */
#include "app/startup_options.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "app/res/resources.h"
#include "platform/address_options.h"
#include "platform/option_parse.h"

namespace {

std::string Description(const VersionRecord& version) {
  return std::string(version.fileDescription) +
         ": the desktop counter. Reloads the day's vote threads from the\n"
         "board on a worker thread, shows its progress in a log console and writes\n"
         "the HTML ranklist on request. Settings live in the window; nothing is stored.";
}

constexpr const char* kFooter =
    "In the window, F1 shows the About box and F2 the audit page of what View counts "
    "(why\neach vote counted or not); F5 reloads, Shift+F5 stops the reload, Ctrl+S saves, "
    "also\nin the console. Minimised, the program waits in the notification area; its icon's "
    "menu\nhas View latest ranklist, View audit page, Stop reload and Close. The log console "
    "shows\nthe reloads, and why a page could not be fetched.\n"
    "A second start on the same display shows the running program's windows and ends; its\n"
    "options are not passed on (--new-instance starts another program).\n"
    "Other arguments go to Qt (for example -platform offscreen, -display :1).\n"
    "Example, against a board simulator started with velmora-board-sim --port 8606:\n"
    "  Velmora06Counter --board http://127.0.0.1:8606 --name-list-site http://127.0.0.1:8606/";

// Sets up --help, --version and the options that fill options; whatever else
// the command line holds is left for Qt.
void AddStartupOptions(CLI::App& app, const VersionRecord& version, StartupOptions& options) {
  app.set_help_flag("--help", "show this help and exit");
  app.set_version_flag("--version",
                       std::string("Velmora06Counter ") + version.fileVersion +
                           "\nCopyright (C) 2026 the Velmora06Counter developers.",
                       "show the version and exit");
  AddAddressOptions(app, options.boardAddress, options.nameListSiteAddress);
  // CLI11 writes to the bound field only when the option is given, so without --archive the path
  // stays empty.
  app.add_option("--archive", options.archivePath,
                 "record every successful reload's count in this season archive (SQLite; "
                 "created when missing); velmora-archive draws and exports the season")
      ->type_name("FILE");
  app.add_flag("--new-instance", options.newInstance,
               "start even when the program runs on this display already");
  app.footer(kFooter);
  // Without this CLI11 would refuse an argument it does not know; now it keeps them, and
  // ParseStartupOptions takes them from remaining().
  app.allow_extras();
}

// Says on stderr why the command line was refused; the usage error's status.
int RefuseArguments(const std::string& reason) {
  std::cerr << "Velmora06Counter: " << reason
            << "\nRun 'Velmora06Counter --help' for the options.\n";
  return 2;
}

}  // namespace

ParsedStartup ParseStartupOptions(const std::vector<std::string>& args,
                                  const std::string& defaultBoard,
                                  const std::string& defaultNameListSite) {
  ParsedStartup parsed;
  StartupOptions& options = parsed.options;
  // The defaults must be in place before the parse, which replaces just those the command line
  // names.
  options.boardAddress = defaultBoard;
  options.nameListSiteAddress = defaultNameListSite;
  const VersionRecord& version = ProgramVersion();

  CLI::App app(Description(version), "Velmora06Counter");
  AddStartupOptions(app, version, options);
  // A value here means the start is over; run is still false, so the caller exits with this code.
  if (const std::optional<int> end = ParseOptions(app, args, RefuseArguments)) {
    parsed.exitCode = *end;
    return parsed;
  }
  // Checked after the parse, so a default address has to pass as well as a given one.
  if (!IsHttpAddress(options.boardAddress) || !IsHttpAddress(options.nameListSiteAddress)) {
    std::cerr << "Velmora06Counter: --board and --name-list-site take http:// or https:// "
                 "addresses\n";
    parsed.exitCode = 2;
    return parsed;
  }
  TidyAddresses(options.boardAddress, options.nameListSiteAddress);
  // Slot 0 is the program name, as in argv; SharedDisplay skips it, so a real argument there would
  // be missed.
  options.rest.push_back(args.empty() ? "Velmora06Counter" : args[0]);
  for (const std::string& extra : app.remaining()) options.rest.push_back(extra);
  parsed.run = true;
  return parsed;
}

std::optional<std::string> SharedDisplay(const std::vector<std::string>& rest,
                                         const char* platformVariable, const char* waylandDisplay,
                                         const char* x11Display) {
  // A variable that is not set arrives as null, which std::string must not be built from.
  std::string platform = platformVariable ? platformVariable : "";
  // The last platform option wins over earlier ones and over the variable. The bound i + 1 passes
  // over an option that ends the list without a value.
  for (size_t i = 1; i + 1 < rest.size(); ++i) {
    if (rest[i] == "-platform" || rest[i] == "--platform") platform = rest[i + 1];
  }
  // Drops the plugin's parameters: "vnc:size=800x600" gives "vnc", and a name without a colon
  // stays whole.
  const std::string name = platform.substr(0, platform.find(':'));
  if (name == "offscreen" || name == "minimal" || name == "vnc") return std::nullopt;
  // With xcb chosen the windows go to the X display even inside a Wayland session, so the Wayland
  // name is passed over.
  if (waylandDisplay && *waylandDisplay && name != "xcb") return std::string(waylandDisplay);
  if (x11Display && *x11Display) return std::string(x11Display);
  // An empty name is not the same as none: the start still counts as one on a shared display,
  // whose name is not known.
  return std::string();
}
