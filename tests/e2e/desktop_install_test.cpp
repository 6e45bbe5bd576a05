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

#include "tests/e2e/child_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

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
  const fs::path prefix =
      fs::temp_directory_path() / ("velmora-desktop-install-" + std::to_string(getpid()));
  fs::remove_all(prefix);
  ChildProcess install(CMAKE_COMMAND,
                       {"--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()});
  install.DiscardOutput();
  ASSERT_EQ(install.Wait(60s), 0);

  EXPECT_TRUE(IsExecutableFile(prefix / "bin" / "Velmora06Counter"));
  EXPECT_TRUE(IsExecutableFile(prefix / "bin" / "velmora-count"));
  const std::string manPage = ReadFile(prefix / "share" / "man" / "man1" / "Velmora06Counter.1");
  EXPECT_NE(manPage.find(".TH VELMORA06COUNTER"), std::string::npos) << manPage.substr(0, 200);
  EXPECT_NE(manPage.find("new\\-instance"), std::string::npos) << "the page is made from --help";

  const fs::path entryPath = prefix / "share" / "applications" / "velmora06counter.desktop";
  const std::string entry = ReadFile(entryPath);
  ASSERT_FALSE(entry.empty()) << entryPath;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(EntryValue(entry, "Type"), "Application");
  EXPECT_EQ(EntryValue(entry, "Name"), "Velmora06Counter");
  EXPECT_EQ(EntryValue(entry, "Terminal"), "false");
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
  EXPECT_EQ(PngSize(ReadFile(theme / "16x16" / "apps" / (icon + ".png"))), std::make_pair(16, 16));
  EXPECT_EQ(PngSize(ReadFile(theme / "32x32" / "apps" / (icon + ".png"))), std::make_pair(32, 32));
  EXPECT_NE(ReadFile(theme / "scalable" / "apps" / (icon + ".svg")).find("<svg"),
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
  fs::remove_all(prefix);
}

}  // namespace
