#include "files/output_targets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_directory.h"

namespace fs = std::filesystem;

namespace {

// Which pairs of paths name one file. Files the case makes are made in a
// fresh folder that is also the working directory, so relative paths reach it.
TEST(OutputTargets, TwoOutputsThatNameOneFileAreRefused) {
  const struct Case {
    const char* label;
    const char* first;
    const char* second;
    bool oneFile;
  } cases[] = {
      {"two new files", "a.html", "b.html", false},
      {"one new file twice", "a.html", "a.html", true},
      {"the same path spelt otherwise", "a.html", "./sub/../a.html", true},
      {"through a folder link", "real/a.html", "linked/a.html", true},
      {"through a link to a file not made yet", "a.html", "later-link", true},
      {"an existing file and its link", "old.html", "old-link", true},
      {"an existing file and a hard link of it", "old.html", "old-hard", true},
      {"an existing file and another", "old.html", "other.html", false},
      {"the null device twice", "/dev/null", "/dev/null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDirectory dir("output-targets");
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directories("real");
    fs::create_directory_symlink("real", "linked");
    fs::create_symlink("a.html", "later-link");
    std::ofstream("old.html") << "old";
    std::ofstream("other.html") << "other";
    fs::create_symlink("old.html", "old-link");
    fs::create_hard_link("old.html", "old-hard");

    const std::string refused =
        RefusedOutputTargets({{"--output", c.first}, {"--audit", c.second}});
    fs::current_path(saved);
    if (c.oneFile) {
      EXPECT_NE(refused.find("--output " + std::string(c.first) + " and --audit " + c.second +
                             " name one file"),
                std::string::npos)
          << refused;
    } else {
      EXPECT_EQ(refused, "");
    }
  }
}

TEST(OutputTargets, OutputsThatMixWithTheLogAreRefused) {
  EXPECT_NE(RefusedOutputTargets({{"--csv", "-"}}).find("--csv - is refused"), std::string::npos);
  // The test's own stdout, whatever it is, unless it is the null device,
  // which the check lets through.
  TestDirectory dir("output-targets");
  const fs::path link = dir / "stdout-link";
  fs::create_symlink("/proc/self/fd/1", link);
  struct stat out, null;
  const bool stdoutIsNull = fstat(STDOUT_FILENO, &out) == 0 && stat("/dev/null", &null) == 0 &&
                            S_ISCHR(out.st_mode) && out.st_rdev == null.st_rdev;
  const std::string refused = RefusedOutputTargets({{"--json", link.string()}});
  if (stdoutIsNull) {
    EXPECT_EQ(refused, "");
  } else {
    EXPECT_NE(refused.find("is refused: it is velmora-count's own stdout"), std::string::npos)
        << refused;
  }
}

}  // namespace
