// cmake --install puts the desktop program where a desktop finds it: both
// programs in bin/, their man pages in share/man/man1/, the menu entry in
// share/applications/ and the icon in the hicolor theme at 16 and 32 pixels
// and as SVG; the menu entry's command starts the installed program.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The value of "Key=" in the [Desktop Entry] group; empty when absent.
std::string EntryValue(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// Width and height from a PNG's header chunk; 0 when it is no PNG.
std::pair<int, int> PngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) |
           (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) |
           static_cast<unsigned char>(bytes[at + 3]);
  };
  return {be32(16), be32(20)};
}

bool IsExecutableFile(const fs::path& path) {
  return fs::is_regular_file(path) && access(path.c_str(), X_OK) == 0;
}

TEST(DesktopInstall, ProgramsMenuEntryAndIconsAreInPlace) {
  const TestDirectory dir("desktop-install");
  const fs::path prefix = dir.path();
  ChildProcess install(CMAKE_COMMAND,
                       {"--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()});
  install.DiscardOutput();
  ASSERT_EQ(install.Wait(60s), 0);

  EXPECT_TRUE(IsExecutableFile(prefix / "bin" / "Velmora06Counter"));
  EXPECT_TRUE(IsExecutableFile(prefix / "bin" / "velmora-count"));
  const std::string manPage =
      ReadFileText(prefix / "share" / "man" / "man1" / "Velmora06Counter.1");
  EXPECT_NE(manPage.find(".TH VELMORA06COUNTER"), std::string::npos) << manPage.substr(0, 200);
  EXPECT_NE(manPage.find("new\\-instance"), std::string::npos) << "the page is made from --help";

  const fs::path entryPath = prefix / "share" / "applications" / "velmora06counter.desktop";
  const std::string entry = ReadFileText(entryPath);
  ASSERT_FALSE(entry.empty()) << entryPath;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(EntryValue(entry, "Type"), "Application");
  EXPECT_EQ(EntryValue(entry, "Name"), "Velmora06Counter");
  EXPECT_EQ(EntryValue(entry, "Terminal"), "false");
  // Japanese menus show the same product name, and a Japanese comment; menus
  // find it by its keywords in either language.
  EXPECT_EQ(EntryValue(entry, "Name[ja]"), "Velmora06Counter");
  EXPECT_NE(EntryValue(entry, "Comment[ja]").find("順位表"), std::string::npos);
  EXPECT_NE(EntryValue(entry, "Keywords").find("vote;"), std::string::npos);
  EXPECT_NE(EntryValue(entry, "Keywords[ja]").find("投票;"), std::string::npos);
  // One main category, so that a menu lists the program once.
  const std::string categories = EntryValue(entry, "Categories");
  int mainCategories = 0;
  for (const char* main :
       {"AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics", "Network",
        "Office", "Science", "Settings", "System", "Utility"}) {
    if (categories.find(std::string(main) + ";") != std::string::npos) ++mainCategories;
  }
  EXPECT_EQ(mainCategories, 1) << categories;
  const std::string icon = EntryValue(entry, "Icon");
  ASSERT_FALSE(icon.empty());

  const fs::path theme = prefix / "share" / "icons" / "hicolor";
  EXPECT_EQ(PngSize(ReadFileText(theme / "16x16" / "apps" / (icon + ".png"))),
            std::make_pair(16, 16));
  EXPECT_EQ(PngSize(ReadFileText(theme / "32x32" / "apps" / (icon + ".png"))),
            std::make_pair(32, 32));
  EXPECT_NE(ReadFileText(theme / "scalable" / "apps" / (icon + ".svg")).find("<svg"),
            std::string::npos);

  // The entry's command, found on the installed PATH, starts the program:
  // --version answers, and a plain start keeps running (offscreen) until
  // told to stop.
  const std::string exec = EntryValue(entry, "Exec");
  ASSERT_EQ(exec.find_first_of(" %"), std::string::npos) << "Exec takes no arguments: " << exec;
  const fs::path program = prefix / "bin" / exec;
  ASSERT_TRUE(IsExecutableFile(program)) << program;
  {
    ChildProcess version(program.string(), {"--version"});
    EXPECT_EQ(version.ReadAll(10s),
              "Velmora06Counter 1.0.0.1\nCopyright (C) 2026 the Velmora06Counter developers.\n");
    EXPECT_EQ(version.Wait(10s), 0);
  }
  {
    ChildOptions options;
    options.environment = {"QT_QPA_PLATFORM=offscreen"};
    ChildProcess started(program.string(), {}, options);
    started.DiscardOutput();
    EXPECT_EQ(started.Wait(2s), -1) << "the program ended at once";
    started.Signal(SIGTERM);
    started.Wait(10s);
  }
}

}  // namespace
