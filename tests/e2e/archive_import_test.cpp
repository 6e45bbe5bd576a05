// velmora-archive --import as a process: a refused import writes nothing and
// exits 2; one stopped by SIGINT or SIGTERM removes its build files; one
// killed outright leaves them for the next import into the folder, which
// removes them once their process is gone and leaves a live import's alone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_export.h"
#include "archive/season_archive.h"
#include "tests/support/child_process.h"
#include "tests/support/made_up_counts.h"
#include "tests/support/test_directory.h"

using namespace std::chrono_literals;

namespace {

// The names in dir that hold ".import-".
std::vector<std::string> BuildFiles(const TestDirectory& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.find(".import-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// An export at path of `days` days of `counts` counts of 2000 names each:
// enough for an import to take a while.
void WriteExport(const TestDirectory& dir, const std::string& path, int days, int counts) {
  const std::string source = (dir / "source.db").string();
  std::string error;
  {
    const auto archive = SeasonArchive::Open(source, SeasonArchive::Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    for (int d = 1; d <= days; ++d) {
      const std::string date = "2006/07/" + std::string(d < 10 ? "0" : "") + std::to_string(d);
      for (int c = 0; c < counts; ++c) {
        const std::string at = date + " " + (c < 10 ? "0" : "") + std::to_string(c) + ":00:00";
        ASSERT_TRUE(archive->Record(
            madeup::Reviewed(
                madeup::Count(date, at, 1, 2000, 8, static_cast<uint32_t>(d * 100 + c)), 3),
            nullptr, &error))
            << error;
      }
    }
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(out);
    ASSERT_TRUE(WriteArchiveJson(out, *archive, &error)) << error;
    ASSERT_EQ(std::fclose(out), 0);
  }
  std::filesystem::remove(source);
  std::filesystem::remove(source + "-wal");
  std::filesystem::remove(source + "-shm");
}

// Starts an import of json into target and waits until its build file stands.
std::unique_ptr<ChildProcess> StartImport(const TestDirectory& dir, const std::string& target,
                                          const std::string& json) {
  auto child = std::make_unique<ChildProcess>(VELMORA_ARCHIVE,
                                              std::vector<std::string>{target, "--import", json},
                                              ChildOptions::CapturingStderr());
  // The build's write-ahead log stands while the import records. (A rollback
  // journal comes and goes while the schema is made, so a count of the build's
  // files can read 2 and then 1.)
  const auto recording = [&dir] {
    for (const std::string& name : BuildFiles(dir)) {
      if (name.ends_with("-wal")) return true;
    }
    return false;
  };
  bool seen = false;
  for (int i = 0; i < 2000 && !(seen = recording()); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(seen) << "the import's build never started recording";
  return child;
}

// One export for the suite, in a folder of its own; each test imports in its
// own folder.
class ArchiveImportTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = new TestDirectory("archive-import-source");
    WriteExport(*source_, Json(), 10, 12);
  }
  static void TearDownTestSuite() {
    delete source_;
    source_ = nullptr;
  }
  static std::string Json() { return (*source_ / "season.json").string(); }

  static TestDirectory* source_;
  TestDirectory dir_{"archive-import-run"};
  const std::string json_ = Json();
};

TestDirectory* ArchiveImportTest::source_ = nullptr;

TEST_F(ArchiveImportTest, AnImportStoppedBySigintOrSigtermRemovesItsBuild) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const std::string target = (dir_ / "new.db").string();
    const auto child = StartImport(dir_, target, json_);
    child->Signal(signal);
    EXPECT_EQ(child->Wait(20s), -1) << "ended by the signal";
    EXPECT_EQ(BuildFiles(dir_), std::vector<std::string>{}) << strsignal(signal);
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST_F(ArchiveImportTest, TheNextImportRemovesTheBuildOfAKilledOneAndNoLiveOnes) {
  const auto killed = StartImport(dir_, (dir_ / "killed.db").string(), json_);
  killed->Signal(SIGKILL);
  EXPECT_EQ(killed->Wait(20s), -1);
  ASSERT_FALSE(BuildFiles(dir_).empty());
  // A build of a process that still runs (this test's) stays.
  const std::string live = "live.db.import-" + std::to_string(getpid()) + "-abcdef";
  std::ofstream((dir_ / live).string()).close();

  const std::string small = (dir_ / "small.json").string();
  std::ofstream(small) << "{\"archive\":\"velmora season archive\",\"schemaVersion\":3,"
                          "\"names\":[],\"counts\":[]}\n";
  ChildProcess next(VELMORA_ARCHIVE, {(dir_ / "next.db").string(), "--import", small},
                    ChildOptions::CapturingStderr());
  EXPECT_EQ(next.Wait(20s), 0) << next.StderrText();
  EXPECT_EQ(BuildFiles(dir_), std::vector<std::string>{live});
  EXPECT_TRUE(std::filesystem::exists((dir_ / "next.db").string()));
  EXPECT_FALSE(std::filesystem::exists((dir_ / "killed.db").string()));
}

TEST_F(ArchiveImportTest, ARefusedImportExitsTwoAndWritesNothing) {
  std::ifstream in(json_);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A fault in the last count: every count before it was recorded in the build.
  const size_t last = text.rfind("\"votes\":");
  ASSERT_NE(last, std::string::npos);
  text.replace(last, 8, "\"votes\":-");
  const std::string bad = (dir_ / "bad.json").string();
  std::ofstream(bad) << text;
  const std::string target = (dir_ / "new.db").string();
  ChildProcess child(VELMORA_ARCHIVE, {target, "--import", bad}, ChildOptions::CapturingStderr());
  EXPECT_EQ(child.Wait(120s), 2);
  const std::string err = child.StderrText();
  EXPECT_NE(err.find("count 120 (line "), std::string::npos) << err;
  EXPECT_NE(err.find(" is below 0"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(BuildFiles(dir_), std::vector<std::string>{});
}

}  // namespace
