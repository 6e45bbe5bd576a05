/*
 * Builds small folder trees with links, hard links and databases, then compares the answer of
 * RefusedOutputTargets with the expected message or with an empty string. The table tests make a
 * new tree for each case and switch the working directory into it, because the cases use relative
 * paths. The last test needs root, since it gives links to another user, and it also runs
 * WriteOutputFile on the same paths to show that the writer refuses what the check refuses.
 */
#include "files/output_targets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/output_file.h"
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
  // Most rows name files that do not exist yet, so resolved paths decide them. The hard link row
  // has two unlike resolved paths and is caught by device and inode alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDirectory dir("output-targets");
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directories("real");
    fs::create_directory_symlink("real", "linked");
    // Leads to a file that is not there, so stat fails on it and the link has to be followed by
    // name to find the clash with a.html.
    fs::create_symlink("a.html", "later-link");
    std::ofstream("old.html") << "old";
    std::ofstream("other.html") << "other";
    fs::create_symlink("old.html", "old-link");
    fs::create_hard_link("old.html", "old-hard");

    const std::string refused =
        RefusedOutputTargets({{"--output", c.first}, {"--audit", c.second}});
    // Goes back before the checks and before dir ends with this round, so the process is not left
    // standing in the case's folder.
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
  // Opening or examining this link leads to whatever descriptor 1 has open, be it a terminal, a
  // pipe or a file.
  fs::create_symlink("/proc/self/fd/1", link);
  struct stat out, null;
  // Both outcomes are legitimate, depending on how the test is started, so the expectation is
  // chosen here by comparing device numbers.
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

// An archive's own files and the folder that holds it, against every other
// target: the rule both programs apply before they write anything.
TEST(OutputTargets, NothingIsWrittenOverAnArchiveOrItsCompanions) {
  using Kind = OutputTarget::Kind;
  const struct Case {
    const char* label;
    OutputTarget other;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"the archive", {"--json", "season.db"}, "--json season.db would write over the archive"},
      {"a link to the archive", {"--csv", "link.db"}, "would write over the archive season.db"},
      {"its -wal file", {"--json", "season.db-wal"}, "would write over the -wal file of"},
      {"its -shm file", {"--json", "season.db-shm"}, "the -shm file of"},
      {"its -journal file", {"--csv", "season.db-journal"}, "the -journal file of"},
      {"the -wal file beside the link's target", {"--json", "real/season.db-wal"}, "-wal file"},
      {"another file", {"--json", "season.json"}, nullptr},
      {"a file named like a companion of another", {"--json", "other.db-wal"}, nullptr},
      {"a site folder that holds it", {"--site", ".", Kind::kFolder}, "--site . holds"},
      {"a site folder above it", {"--site", "..", Kind::kFolder}, "holds the archive"},
      {"a site folder of its own", {"--site", "site", Kind::kFolder}, nullptr},
      {"stdout, which the archive program may write", {"--json", "-"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDirectory dir("output-targets");
    const fs::path saved = fs::current_path();
    // The tree sits one level down in "here", so that the site folder ".." is the case's own
    // folder and holds the archive at a depth of two.
    fs::create_directories(dir / "here" / "real");
    fs::create_directories(dir / "here" / "site");
    fs::current_path(dir / "here");
    std::ofstream("real/season.db") << "SQLite format 3";
    fs::create_symlink("real/season.db", "season.db");
    // Makes a chain: link.db leads to season.db, which leads to real/season.db. The archive is
    // given as season.db, so its companions are looked for beside that link and in real.
    fs::create_symlink("season.db", "link.db");
    // Streams are allowed because the last row passes "-", which would otherwise be refused before
    // any pair is compared.
    const std::string refused = RefusedOutputTargets(
        {{"the archive", "season.db", Kind::kDatabase}, c.other}, StreamTargets::kAllowed);
    fs::current_path(saved);
    if (c.refusal) {
      EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
    } else {
      EXPECT_EQ(refused, "");
    }
  }
}

// Links the test gives to another user (root may lchown; others skip).
class ForeignLinkTest : public testing::Test {
 protected:
  // Any number will do for lchown, with or without an account; the message check below spells it
  // out as text, so the two must change together.
  static constexpr uid_t kStranger = 54321;

  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the ownership changes are not attempted
    // without the rights for them.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user; skipped";
  }
  fs::path Link(const std::string& name, const fs::path& folder, uid_t owner) {
    const fs::path link = folder / name;
    fs::create_symlink(dir_ / "target.html", link);
    // lchown changes the link itself, where chown would follow it to target.html, which does not
    // exist yet. A group of -1 leaves the group alone. EXPECT is used because ASSERT cannot return
    // from a function that has a result.
    EXPECT_EQ(lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0);
    return link;
  }

  TestDirectory dir_{"foreign-link"};
};

TEST_F(ForeignLinkTest, ALinkOwnedByNeitherTheUserNorTheFolderOwnerIsRefused) {
  // A folder that everyone may write, as /tmp: owned by root, the stranger's
  // link refused; a folder of the stranger's own: the link is theirs to make.
  const fs::path shared = dir_ / "shared";
  const fs::path strangers = dir_ / "strangers";
  fs::create_directories(shared);
  fs::create_directories(strangers);
  // Set with chmod because the mode of a newly made folder is cut down by the umask.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chown(strangers.c_str(), kStranger, static_cast<gid_t>(-1)), 0);
  const fs::path planted = Link("planted", shared, kStranger);
  // The first link belongs to the user and is acceptable by itself; the refusal has to come from
  // the second link in the chain.
  fs::create_symlink(planted, shared / "chain");
  const struct Case {
    const char* label;
    fs::path path;
    bool refused;
  } cases[] = {
      {"a stranger's link in a shared folder", planted, true},
      {"the user's own link", Link("mine", shared, geteuid()), false},
      {"a stranger's link in the stranger's folder", Link("theirs", strangers, kStranger), false},
      {"the user's link to a stranger's link", shared / "chain", true},
      {"a plain new file", shared / "new.html", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string refused = RefusedOutputTargets({{"--output", c.path.string()}});
    std::string error;
    // Called even when the check refused the path, so the writer's own refusal is tested
    // independently of the check.
    const bool written = WriteOutputFile(
        c.path.string(), [](std::FILE* out) { return std::fputs("page", out) >= 0; }, &error);
    if (c.refused) {
      EXPECT_NE(refused.find("--output " + c.path.string() + " is refused: it "), std::string::npos)
          << refused;
      EXPECT_NE(refused.find("owned by uid 54321"), std::string::npos) << refused;
      EXPECT_FALSE(written);
      EXPECT_NE(error.find("neither the user running this program nor the owner of its folder"),
                std::string::npos)
          << error;
      EXPECT_FALSE(fs::exists(dir_ / "target.html")) << "nothing written where the link leads";
      // The path must still be the link, not a page that replaced it.
      EXPECT_TRUE(fs::is_symlink(c.path));
    } else {
      EXPECT_EQ(refused, "");
      EXPECT_TRUE(written) << error;
    }
    // An accepted link leaves a page in target.html. Without this removal, the later chain case
    // would find it and seem to have written through the stranger's link.
    fs::remove(dir_ / "target.html");
  }
}

}  // namespace
