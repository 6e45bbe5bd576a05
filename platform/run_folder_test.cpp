// The run's own folder: its name and mode, the newest files of each kind
// kept, everything gone with the object; the folders of ended runs removed
// at a later start, those of running programs never.
#include "platform/run_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/test_directory.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

std::string Write(const std::string& path) {
  std::ofstream(path) << "page";
  return path;
}

TEST(RunFolder, IsMadeOnFirstUseKeepsTheNewestOfEachKindAndGoesWithTheObject) {
  TestDirectory parent("run-folder");
  const std::string parentPath = parent.path().string() + "/";
  std::string folder;
  {
    RunFolder run(parentPath);
    EXPECT_TRUE(fs::is_empty(parent.path())) << "nothing is made before the first use";
    std::string error;
    folder = run.Path(&error);
    ASSERT_FALSE(folder.empty()) << error;
    EXPECT_EQ(run.Path(&error), folder) << "one folder for the run";
    const std::string expectedStart = "Velmora06Counter-" + std::to_string(getpid()) + "-" +
                                      std::to_string(ProcessStartTime(getpid())) + "-";
    EXPECT_EQ(folder.rfind(parentPath + expectedStart, 0), 0u) << folder;
    EXPECT_EQ(folder.back(), '/');
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    for (int i = 1; i <= 5; ++i) {
      run.Keep("rank", Write(folder + "rank" + std::to_string(i)), 3);
      if (i <= 2) run.Keep("audit", Write(folder + "audit" + std::to_string(i)), 3);
    }
    EXPECT_EQ(Names(folder),
              (std::set<std::string>{"audit1", "audit2", "rank3", "rank4", "rank5"}));
  }
  EXPECT_FALSE(fs::exists(folder)) << "the folder goes with its files";
  EXPECT_TRUE(fs::is_empty(parent.path()));
}

TEST(RunFolder, CannotBeMadeWhereTheParentIsMissing) {
  RunFolder run("/nonexistent-velmora-dir/");
  std::string error;
  EXPECT_EQ(run.Path(&error), "");
  EXPECT_EQ(error, "No such file or directory");
}

// The folders of ended runs go; those of running programs (this one, a second
// instance) and anything not named as a run's folder, or not a folder, stay.
TEST(RemoveAbandonedRunFolders, RemovesOnlyTheFoldersOfEndedRuns) {
  TestDirectory parent("abandoned");
  const std::string dir = parent.path().string() + "/";

  // A process that has ended, and one that still runs.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  const long long endedStart = ProcessStartTime(ended);  // may already be gone
  waitpid(ended, nullptr, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t running = fork();
  if (running == 0) {
    close(pipeFds[1]);
    char byte;
    [[maybe_unused]] ssize_t n = read(pipeFds[0], &byte, 1);  // until the test ends
    _exit(0);
  }
  ASSERT_GT(running, 0);
  close(pipeFds[0]);

  const std::string self = std::to_string(getpid());
  const std::string selfStart = std::to_string(ProcessStartTime(getpid()));
  const std::string runningName = "Velmora06Counter-" + std::to_string(running) + "-" +
                                  std::to_string(ProcessStartTime(running)) + "-Qw3rTy";
  const std::string endedName = "Velmora06Counter-" + std::to_string(ended) + "-" +
                                std::to_string(endedStart < 0 ? 12345 : endedStart) + "-aaaaaa";
  const std::string reusedIdName = "Velmora06Counter-" + self + "-1-bbbbbb";
  const std::string selfName = "Velmora06Counter-" + self + "-" + selfStart + "-cccccc";
  for (const std::string& name : {runningName, endedName, reusedIdName, selfName}) {
    fs::create_directory(dir + name);
    Write(dir + name + "/Velmora06Rank_abcdefgh.html");
  }
  // Not ours to touch: other names, a file and a link with a run folder's name.
  fs::create_directory(dir + "Velmora06Counter-1-2-toolong");
  fs::create_directory(dir + "Velmora06Counter-x-2-dddddd");
  fs::create_directory(dir + "elsewhere");
  Write(dir + "Velmora06Counter-1-2-eeeeee");
  fs::create_directory_symlink(dir + "elsewhere", dir + "Velmora06Counter-1-2-ffffff");

  EXPECT_EQ(RemoveAbandonedRunFolders(dir), 2);
  EXPECT_EQ(Names(dir),
            (std::set<std::string>{runningName, selfName, "Velmora06Counter-1-2-toolong",
                                   "Velmora06Counter-x-2-dddddd", "elsewhere",
                                   "Velmora06Counter-1-2-eeeeee", "Velmora06Counter-1-2-ffffff"}));
  EXPECT_TRUE(fs::exists(dir + runningName + "/Velmora06Rank_abcdefgh.html"));

  close(pipeFds[1]);
  waitpid(running, nullptr, 0);
  EXPECT_EQ(RemoveAbandonedRunFolders(dir), 1) << "once the second instance has ended";
  EXPECT_FALSE(fs::exists(dir + runningName));
}

TEST(ProcessStartTime, IsKnownForRunningProcessesOnly) {
  EXPECT_GT(ProcessStartTime(getpid()), 0);
  EXPECT_EQ(ProcessStartTime(getpid()), ProcessStartTime(getpid()));
  EXPECT_EQ(ProcessStartTime(0), -1);
  EXPECT_EQ(ProcessStartTime(-5), -1);
}

}  // namespace
