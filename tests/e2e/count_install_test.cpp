// The programs follow the conventions users expect: the build makes the man
// pages of velmora-count and velmora-archive, cmake --install puts the
// programs and their pages where man and the shell find them, --help and
// --version exit 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(CountInstall, ManPageIsBuiltFromTheHelp) {
  // Stops the test here when the build made no page, so the text checks below never run on a
  // missing file.
  ASSERT_TRUE(fs::exists(VELMORA_COUNT_MAN));
  const std::string page = ReadFileText(VELMORA_COUNT_MAN);
  // These are pieces of roff source, not of the rendered page: roff writes a literal hyphen as
  // "\-" and bold as "\fB...\fR", so the option --watch has to appear as "\fB\-\-watch\fR".
  for (const char* part :
       {".TH VELMORA-COUNT \"1\"", "velmora-count \\- count the votes", "\\fB\\-\\-watch\\fR",
        "\\-\\-total\\-timeout", ".SH EXAMPLES", "TZ=Asia/Tokyo", "Copyright"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
}

TEST(CountInstall, ArchiveManPageIsBuiltFromTheHelp) {
  ASSERT_TRUE(fs::exists(VELMORA_ARCHIVE_MAN));
  const std::string page = ReadFileText(VELMORA_ARCHIVE_MAN);
  // The description is matched only up to "export", so its later words can change without failing
  // this test.
  for (const char* part : {".TH VELMORA-ARCHIVE \"1\"", "velmora-archive \\- draw, export",
                           "\\fB\\-\\-site\\fR", "\\-\\-import", ".SH EXAMPLES", "Copyright"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
}

TEST(CountInstall, InstallPutsTheProgramAndItsManPageInPlace) {
  const TestDirectory dir("install");
  const fs::path prefix = dir.path();
  // Installs from the existing build tree; --prefix replaces the configured prefix with the test's
  // own directory.
  ChildProcess install(CMAKE_COMMAND,
                       {"--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()});
  install.DiscardOutput();
  EXPECT_EQ(install.Wait(60s), 0);
  EXPECT_TRUE(fs::exists(prefix / "bin" / "velmora-count"));
  // Compares the whole text with the build tree's page, so an outdated or altered copy fails too.
  EXPECT_EQ(ReadFileText(prefix / "share" / "man" / "man1" / "velmora-count.1"),
            ReadFileText(VELMORA_COUNT_MAN));
  EXPECT_TRUE(fs::exists(prefix / "bin" / "velmora-archive"));
  EXPECT_EQ(ReadFileText(prefix / "share" / "man" / "man1" / "velmora-archive.1"),
            ReadFileText(VELMORA_ARCHIVE_MAN));
}

TEST(CountInstall, RanklistCheckHelpAndVersionExitZero) {
  for (const char* flag : {"--help", "--version"}) {
    SCOPED_TRACE(flag);
    ChildProcess check(VELMORA_RANKLIST_CHECK, {flag});
    const std::string shown = check.ReadAll(10s);
    EXPECT_EQ(check.Wait(10s), 0);
    EXPECT_NE(
        shown.find(std::string(flag) == "--help" ? "Usage: velmora-ranklist-check"
                                                 : "velmora-ranklist-check 1.0.0.1\nCopyright"),
        std::string::npos)
        << shown;
  }
}

}  // namespace
