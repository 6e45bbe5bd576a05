/*
 * Runs the output writers against real files in a fresh folder and looks at what stands there
 * afterwards. Each test first puts something at the path (an old file, a directory or nothing),
 * calls WriteRanklistFile, WriteOutputFile or WriteJobOutput, then checks the content, the
 * permission bits or the message. The fixture supplies the folder and a one-vote result, so a page
 * can be made without a real count. A temporary file left behind shows up as a second entry in the
 * folder, which is why the tests compare FilesIn with 1.
 */
#include "files/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;

namespace {

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    result_.totalVotes = 1;
    result_.validVotes = 1;
    // Angle brackets must come out escaped in the page, while the two bytes that are not valid
    // UTF-8 must pass through unchanged.
    result_.votesByName["<<a\x81\x97w>>"] = 1;
  }

  // Counts direct entries, hidden names included; a subfolder counts as one, whatever it holds.
  size_t FilesIn(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
  }

  TestDirectory dir_{"output-file"};
  TallyResult result_;
  CounterOptions options_;
};

TEST_F(OutputFileTest, ReplacesTheOldFileAndLeavesNoTemporary) {
  const fs::path path = dir_ / "ranklist.html";
  std::ofstream(path) << "old";
  std::string error;
  ASSERT_TRUE(WriteRanklistFile(result_, options_, path.string(), &error)) << error;
  const std::string written = ReadFileText(path);
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test.
  EXPECT_EQ(written.rfind("<html>\n", 0), 0u);
  EXPECT_NE(written.find("&lt;&lt;a\x81\x97w&gt;&gt;"), std::string::npos);
  EXPECT_EQ(FilesIn(dir_.path()), 1u);
  const fs::perms perms = fs::status(path).permissions();
  EXPECT_NE(perms & fs::perms::others_read, fs::perms::none) << "readable like a plain new file";
}

TEST_F(OutputFileTest, FailureKeepsTheOldFileAndSaysWhy) {
  // A directory standing at the path cannot be replaced by a file.
  const fs::path path = dir_ / "taken";
  fs::create_directories(path / "inside");
  std::string error;
  EXPECT_FALSE(WriteRanklistFile(result_, options_, path.string(), &error));
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(path / "inside"));
  EXPECT_EQ(FilesIn(dir_.path()), 1u) << "the temporary file is removed";

  // Cleared so that the message of the first failure cannot satisfy the check on the second.
  error.clear();
  EXPECT_FALSE(
      WriteRanklistFile(result_, options_, (dir_ / "missing" / "r.html").string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(OutputFileTest, ReplacementKeepsThePermissionBitsOfTheOldFile) {
  const fs::path path = dir_ / "ranklist.html";
  std::ofstream(path) << "old";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(WriteRanklistFile(result_, options_, path.string(), &error)) << error;
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(OutputFileTest, NewFileFollowsTheUmaskWhichStaysAsItWas) {
  // A new file asks for 0666, and 0666 without the bits of 027 is 0640, the mode expected below.
  // The umask belongs to the whole process, so it is put back before any assertion can leave the
  // test.
  const mode_t saved = umask(027);
  EXPECT_EQ(CurrentUmask(), 027);
  std::string error;
  const bool written = WriteRanklistFile(result_, options_, (dir_ / "new.html").string(), &error);
  // One call does two jobs: it restores the saved mask and returns the one in force, which shows
  // whether the write changed it.
  const mode_t after = umask(saved);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(after, 027);
  EXPECT_EQ(fs::status(dir_ / "new.html").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(OutputFileTest, AnExceptionWhileWritingLeavesNoTemporaryAndTheOldFile) {
  const fs::path path = dir_ / "ranklist.html";
  std::ofstream(path) << "old";
  std::string error;
  EXPECT_THROW(WriteOutputFile(
                   path.string(),
                   [](std::FILE* out) -> bool {
                     std::fputs("half a page", out);
                     throw std::bad_alloc();
                   },
                   &error),
               std::bad_alloc);
  EXPECT_EQ(ReadFileText(path), "old");
  EXPECT_EQ(FilesIn(dir_.path()), 1u);
}

TEST_F(OutputFileTest, AFailedLoadNeverReplacesAnExistingOutput) {
  struct Case {
    const char* label;
    bool fileThere;
    JobOutcome outcome;
    OutputResult result;
    const char* content;  // afterwards
  } cases[] = {
      {"load succeeded", true, {true, false}, OutputResult::kWritten, "new"},
      {"load failed, file there", true, {false, false}, OutputResult::kKeptOld, "old"},
      {"load failed, no file yet", false, {false, false}, OutputResult::kWritten, "new"},
      {"watch: failed after a good load", true, {false, true}, OutputResult::kWritten, "new"},
  };
  // The old content survives in the second row alone, where both outcome flags are false and a
  // file is there; a missing file is written even after a failed load.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = dir_ / "out.html";
    fs::remove(path);
    if (c.fileThere) std::ofstream(path) << "old";
    std::string error;
    EXPECT_EQ(WriteJobOutput(
                  path.string(), c.outcome,
                  [](std::FILE* out) { return std::fputs("new", out) >= 0; }, &error),
              c.result);
    EXPECT_EQ(ReadFileText(path), c.content);
    EXPECT_EQ(FilesIn(dir_.path()), 1u);
  }
}

}  // namespace
