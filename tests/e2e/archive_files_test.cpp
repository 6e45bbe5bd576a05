// velmora-archive's files: no export or site lands on the archive or its
// -wal/-shm files (exit 2 before anything is written), and the files it
// reads (--alias, --import) are regular files, refused at once otherwise.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/input_paths.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the archive program as a child process and judges it by its exit code, its stderr text and
// the files left on disk. The fixture first imports an export with no counts, which gives a small
// valid archive, and keeps its bytes as the baseline. One test aims outputs at that archive and
// compares the bytes after each run; the other feeds input paths of several kinds to each reading
// option. Both walk a table of cases and start the program through the same helper.
constexpr const char* kEmptyExport =
    "{\"archive\":\"velmora season archive\",\"schemaVersion\":2,\"counts\":[]}\n";

struct Ran {
  // Starts at a value no case expects: the tests look for 0 or 2.
  int exitCode = -1;
  std::string err;
};

// The output is read first, with a limit of 60 seconds, then the exit is awaited for up to 10; the
// stderr text is taken last, after the wait.
Ran RunArchive(const std::vector<std::string>& args) {
  ChildProcess child(VELMORA_ARCHIVE, args, ChildOptions::CapturingStderr());
  child.ReadAll(60s);
  Ran ran;
  ran.exitCode = child.Wait(10s);
  ran.err = child.StderrText();
  return ran;
}

class ArchiveFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream closes at the end of the statement, so the export is on disk before the
    // child reads it.
    std::ofstream(dir_ / "season.json") << kEmptyExport;
    const Ran made = RunArchive({Path("season.db"), "--import", Path("season.json")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    archiveBytes_ = ReadFileText(dir_ / "season.db");
    // An empty baseline would let the later comparisons pass on an archive that was never read.
    ASSERT_FALSE(archiveBytes_.empty());
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  TestDirectory dir_{"archive-files"};
  std::string archiveBytes_;
};

TEST_F(ArchiveFilesTest, NoOutputLandsOnTheArchive) {
  // The relative target resolves from the link's own folder, so it names dir_/season.db whatever
  // the working directory is.
  fs::create_symlink("season.db", dir_ / "link.db");
  fs::create_directories(dir_ / "elsewhere");
  const struct Case {
    const char* label;
    std::vector<std::string> outputs;
    const char* says;  // nullptr: written
  } cases[] = {
      {"the archive", {"--json", Path("season.db")}, "would write over the archive"},
      {"a link to the archive", {"--csv", Path("link.db")}, "would write over the archive"},
      {"its -wal file", {"--json", Path("season.db-wal")}, "would write over the -wal file"},
      {"its -shm file", {"--csv", Path("season.db-shm")}, "would write over the -shm file"},
      {"a site folder that holds it", {"--site", dir_.path().string()}, "holds the archive"},
      {"another file", {"--json", Path("export.json")}, nullptr},
      {"a folder of its own", {"--site", Path("elsewhere")}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {Path("season.db")};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const Ran ran = RunArchive(args);
    // Checked before the cases split: an export that is allowed must leave the archive's bytes
    // alone too.
    EXPECT_EQ(ReadFileText(dir_ / "season.db"), archiveBytes_);
    // Replacing the link with a regular file would leave season.db intact, so the byte comparison
    // alone would miss it.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.db"));
    if (!c.says) {
      EXPECT_EQ(ran.exitCode, 0) << ran.err;
      continue;
    }
    EXPECT_EQ(ran.exitCode, 2) << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    // Two of the cases name these paths as outputs, so a file here would mean that the export was
    // written.
    EXPECT_FALSE(fs::exists(dir_ / "season.db-wal"));
    EXPECT_FALSE(fs::exists(dir_ / "season.db-shm"));
    EXPECT_FALSE(fs::exists(dir_ / "index.html")) << "nothing drawn";
  }
  EXPECT_TRUE(fs::exists(dir_ / "export.json"));
}

TEST_F(ArchiveFilesTest, TheFilesItReadsAreRegular) {
  // --alias within its 1 MiB; --import has no bound of its own here (its
  // values are what bounds it).
  const struct Option {
    const char* label;
    std::string content;
    size_t maxBytes;
    // Builds the command line for one input path; n keeps the output names of the runs apart.
    std::function<std::vector<std::string>(const std::string& path, int n)> args;
    const char* what;  // as the message names the file
  } options[] = {
      {"--alias", "# none\n", 1 << 20,
       [&](const std::string& path, int n) {
         return std::vector<std::string>{Path("season.db"), "--site",
                                         Path("site" + std::to_string(n)), "--alias", path};
       },
       "the alias file "},
      {"--import", kEmptyExport, 0,
       [&](const std::string& path, int n) {
         // The first case imports into new1.db, the second into new2.db, so a database made by an
         // accepted case can't be taken for one left by a refused case.
         return std::vector<std::string>{Path("new" + std::to_string(n) + ".db"), "--import", path};
       },
       "the --import file "},
  };
  for (const Option& option : options) {
    SCOPED_TRACE(option.label);
    TestDirectory inputs("archive-inputs");
    std::string skipped;
    const auto cases = InputPathCases(inputs.path(), option.content, option.maxBytes, &skipped);
    if (!skipped.empty()) std::cout << skipped << "\n";
    int n = 0;
    for (const InputPathCase& c : cases) {
      SCOPED_TRACE(c.label);
      const Ran ran = RunArchive(option.args(c.path.string(), ++n));
      // An empty refusal marks a path the program must accept.
      if (c.refusal.empty()) {
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        continue;
      }
      EXPECT_EQ(ran.exitCode, 2) << ran.err;
      // The whole message is matched, path and reason included; the space that ends option.what
      // separates it from the path.
      EXPECT_NE(ran.err.find("velmora-archive: cannot read " + std::string(option.what) +
                             c.path.string() + ": " + c.refusal),
                std::string::npos)
          << ran.err;
      EXPECT_FALSE(fs::exists(Path("new" + std::to_string(n) + ".db")));
    }
  }
}

}  // namespace
