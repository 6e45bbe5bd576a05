// The desktop program's command line: the two addresses, --help, --version,
// usage errors, and the arguments left for Qt.
#include "app/startup_options.h"

#include <gtest/gtest.h>

#include "tests/support/output_capture.h"

namespace {

// Both defaults already have the form the parser produces, the board without a final slash and the
// site with one, so rows that give no address expect them back unchanged.
const char kBoard[] = "http://127.0.0.1:8606";
const char kSite[] = "http://127.0.0.1:8606/";

// Each row is one command line with the result it must give. Together they cover slashes removed
// and added, Qt arguments passed through, and the two exit codes for starts that do not run: 0 for
// help and version, 2 for usage errors.
TEST(StartupOptions, AddressesHelpVersionAndErrors) {
  struct Case {
    std::vector<std::string> args;
    bool run;
    int exitCode;
    std::string board, site;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{"Velmora06Counter"}, true, 0, kBoard, kSite, {"Velmora06Counter"}},
      {{"/usr/bin/Velmora06Counter", "--board", "http://bbs.example/", "--name-list-site",
        "https://list.example"},
       true,
       0,
       "http://bbs.example",
       "https://list.example/",
       {"/usr/bin/Velmora06Counter"}},
      {{"v", "--board=http://b.example//"}, true, 0, "http://b.example", kSite, {"v"}},
      {{"v", "-platform", "offscreen"}, true, 0, kBoard, kSite, {"v", "-platform", "offscreen"}},
      {{"v", "--help"}, false, 0, "", "", {}},
      {{"v", "--version"}, false, 0, "", "", {}},
      {{"v", "--board", "ftp://bbs.example"}, false, 2, "", "", {}},
      {{"v", "--name-list-site", "list.example"}, false, 2, "", "", {}},
      {{"v", "--board"}, false, 2, "", "", {}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    // Names the command line of the failing row, since all rows share the same expectations.
    SCOPED_TRACE(joined);
    const ParsedStartup parsed = ParseStartupOptions(c.args, kBoard, kSite);
    EXPECT_EQ(parsed.run, c.run);
    EXPECT_EQ(parsed.exitCode, c.exitCode);
    // The addresses and rest have no agreed value when the program is not to run, so the empty
    // strings in those rows are placeholders that are not compared.
    if (!c.run) continue;
    EXPECT_EQ(parsed.options.boardAddress, c.board);
    EXPECT_EQ(parsed.options.nameListSiteAddress, c.site);
    EXPECT_EQ(parsed.options.rest, c.rest);
  }
}

TEST(StartupOptions, HelpAndVersionSayWhatTheProgramIs) {
  // The capture has to begin before the parse, because the help is printed inside
  // ParseStartupOptions.
  StdoutCapture help;
  ParseStartupOptions({"v", "--help"}, kBoard, kSite);
  const std::string helpText = help.Finish();
  // The "URL=" parts appear only when an option has both its type name and its captured default,
  // so these strings check both settings.
  for (const char* part : {"Usage: Velmora06Counter", "--board URL=http://127.0.0.1:8606",
                           "--name-list-site URL=http://127.0.0.1:8606/", "--version"}) {
    EXPECT_NE(helpText.find(part), std::string::npos) << part << "\n" << helpText;
  }
  StdoutCapture version;
  ParseStartupOptions({"v", "--version"}, kBoard, kSite);
  // An exact comparison: it has to change together with ProgramVersion's fileVersion.
  EXPECT_EQ(version.Finish(),
            "Velmora06Counter 1.0.0.1\nCopyright (C) 2026 the Velmora06Counter developers.\n");
}

// The flag must be consumed here and not reach Qt, hence rest holds the program name alone.
TEST(StartupOptions, NewInstanceIsAFlagOfOurs) {
  const ParsedStartup parsed = ParseStartupOptions({"v", "--new-instance"}, kBoard, kSite);
  ASSERT_TRUE(parsed.run);
  EXPECT_TRUE(parsed.options.newInstance);
  EXPECT_EQ(parsed.options.rest, std::vector<std::string>{"v"});
  EXPECT_FALSE(ParseStartupOptions({"v"}, kBoard, kSite).options.newInstance);
}

// One program per user's display; windows that reach no user's screen do not
// count.
TEST(StartupOptions, SharedDisplayIsTheUsersScreen) {
  struct Case {
    std::vector<std::string> rest;
    const char* platform;
    const char* wayland;
    const char* x11;
    std::optional<std::string> display;
  };
  // The rows fix the precedence: Wayland before X11 unless the platform is xcb, and -platform
  // before the variable, so "-platform xcb" beats "offscreen". The last row expects an optional
  // holding an empty string, which differs from nullopt.
  const Case cases[] = {
      {{"v"}, nullptr, nullptr, ":1", ":1"},
      {{"v"}, nullptr, "wayland-0", ":1", "wayland-0"},
      {{"v"}, "xcb", "wayland-0", ":1", ":1"},
      {{"v"}, "offscreen", nullptr, ":1", std::nullopt},
      {{"v", "-platform", "offscreen"}, nullptr, nullptr, ":1", std::nullopt},
      {{"v", "-platform", "xcb"}, "offscreen", nullptr, ":2", ":2"},
      {{"v"}, "minimal", nullptr, nullptr, std::nullopt},
      {{"v"}, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Null pointers are printed as "-", because streaming a null char pointer is undefined.
    EXPECT_EQ(SharedDisplay(c.rest, c.platform, c.wayland, c.x11), c.display)
        << (c.platform ? c.platform : "-") << " " << (c.x11 ? c.x11 : "-");
  }
}

}  // namespace

namespace {

// The archive path is consumed with its option while the Qt pair after it stays in rest, in order.
TEST(StartupOptions, ArchiveNamesTheSeasonArchive) {
  EXPECT_EQ(ParseStartupOptions({"v"}, kBoard, kSite).options.archivePath, "");
  const ParsedStartup parsed =
      ParseStartupOptions({"v", "--archive", "season.db", "-platform", "offscreen"}, kBoard, kSite);
  EXPECT_TRUE(parsed.run);
  EXPECT_EQ(parsed.options.archivePath, "season.db");
  EXPECT_EQ(parsed.options.rest, (std::vector<std::string>{"v", "-platform", "offscreen"}));
}

}  // namespace
