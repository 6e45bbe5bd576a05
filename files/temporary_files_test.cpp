/*
 * Tests the naming pattern, the choice of files to remove, and the two together with real writers
 * that are killed. Whether a writer counts as gone depends on live process ids, so the tests fork
 * children and wait for them instead of inventing numbers. The last test repeats a cycle of fork,
 * kill, wait and sweep on one output, and after each cycle the folder may hold that output at its
 * full size or nothing.
 */
#include "files/temporary_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "files/output_file.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;

namespace {

// A process id that no process holds: a child made and reaped.
pid_t GonePid() {
  const pid_t child = fork();
  // _exit skips exit handlers and the flushing of buffers copied from the parent, so the child
  // leaves no stray test output.
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child stays a zombie that still answers signal 0 and would
  // count as alive.
  waitpid(child, nullptr, 0);
  return child;
}

std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory order is unspecified, and the comparisons need a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TemporaryFiles, TheNameTellsItsWriter) {
  const std::string made = TemporaryFileTemplate("dir");
  EXPECT_EQ(made, "dir/.velmora-count-" + std::to_string(getpid()) + "-XXXXXX");
  std::string named = made;
  RandomizeTemporaryName(&named);
  EXPECT_EQ(named.substr(0, named.size() - 6), made.substr(0, made.size() - 6));
  EXPECT_EQ(WriterOfTemporaryFile(fs::path(named).filename().string()), getpid());
  const struct {
    const char* name;
    std::optional<pid_t> writer;
  } cases[] = {
      {".velmora-count-1234-aZ09bY", 1234},
      {".velmora-count-aZ09bY", std::nullopt},  // the pattern of earlier versions
      {".velmora-count-1234-aZ09b", std::nullopt},
      {".velmora-count-1234-aZ.9bY", std::nullopt},
      {".velmora-count--aZ09bY", std::nullopt},
      {".velmora-count-0-aZ09bY", std::nullopt},
      {".velmora-count-12x4-aZ09bY", std::nullopt},
      {"ranklist.html", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WriterOfTemporaryFile(c.name), c.writer) << c.name;
}

TEST(TemporaryFiles, OnlyLeftoversOfGoneWritersAreRemoved) {
  TestDirectory dir("temporary-files");
  const std::string gone = std::to_string(GonePid());
  const std::string alive = std::to_string(getpid());
  for (const std::string& name :
       {".velmora-count-" + gone + "-aaaaaa", ".velmora-count-" + alive + "-bbbbbb",
        std::string(".velmora-count-cccccc"), std::string("ranklist.html"),
        "sub/.velmora-count-" + gone + "-dddddd"}) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << "x";
  }
  // The name matches and its writer is gone, yet the entry must survive both sweeps because it is
  // a link.
  fs::create_symlink("ranklist.html", dir / (".velmora-count-" + gone + "-eeeeee"));

  // The flat sweep takes the file ending in aaaaaa and leaves the one in sub; the recursive sweep
  // below then finds just the one ending in dddddd.
  EXPECT_EQ(RemoveLeftoverTemporaryFiles(dir.path().string(), false), 1u);
  EXPECT_EQ(NamesIn(dir.path()),
            (std::vector<std::string>{".velmora-count-" + alive + "-bbbbbb",
                                      ".velmora-count-" + gone + "-eeeeee", ".velmora-count-cccccc",
                                      "ranklist.html", "sub"}));
  EXPECT_TRUE(fs::exists(dir / "sub" / (".velmora-count-" + gone + "-dddddd")));
  EXPECT_EQ(RemoveLeftoverTemporaryFiles(dir.path().string(), true), 1u);
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
  EXPECT_EQ(RemoveLeftoverTemporaryFiles((dir / "missing").string(), true), 0u);
}

// A writer killed at random moments leaves at most a named temporary file of
// the instant between link and rename, and the next run's sweep removes it:
// the folder then holds the output alone, always whole.
TEST(TemporaryFiles, AWriterKilledAtAnyMomentLeavesNothingBehind) {
  TestDirectory dir("temporary-files");
  const std::string output = (dir / "ranklist.html").string();
  const std::string page(256 * 1024, 'v');
  // A fixed seed repeats the same delays on each run, though where a kill lands in the write still
  // varies.
  std::mt19937 random(7);
  int leftoversSeen = 0;
  constexpr int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // The child leaves this loop by SIGKILL alone, so it never goes on into the parent's part of
      // the test.
      for (;;) {
        std::string error;
        WriteOutputFile(
            output,
            [&](std::FILE* out) {
              return std::fwrite(page.data(), 1, page.size(), out) == page.size();
            },
            &error);
      }
    }
    // Delays run from 0 to 19999 microseconds, so a kill may come before the first output exists;
    // hence an empty folder is accepted below.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(writer, SIGKILL);
    // The wait must come before the sweep: an unreaped writer would still count as alive and its
    // file would be kept.
    waitpid(writer, nullptr, 0);
    for (const std::string& name : NamesIn(dir.path())) {
      // Counted for the closing message and not asserted, since the number depends on timing.
      if (name != "ranklist.html") ++leftoversSeen;
    }
    RemoveLeftoverTemporaryFilesOf({{"--output", output}});
    const std::vector<std::string> names = NamesIn(dir.path());
    // names.back() is evaluated only when the assertion fails, and then there are at least two
    // names.
    ASSERT_LE(names.size(), 1u) << "round " << round << ": " << names.back();
    if (!names.empty()) {
      EXPECT_EQ(names[0], "ranklist.html");
      // The output is replaced again and again, so a full size shows that no kill left a partly
      // written page under the final name.
      EXPECT_EQ(fs::file_size(output), page.size()) << "round " << round;
    }
  }
  std::cout << leftoversSeen << " of " << kRounds << " kills left a named temporary file\n";
}

}  // namespace
