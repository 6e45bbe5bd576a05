// What velmora-count does with each kind of thing that stands at an output's
// path: a regular file (or a link to one) is replaced whole, a device or a FIFO
// is written in place and stays what it was, and what cannot be written, or
// would mix with the log or with another output, exits 2 and says why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "files/output_file.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_board.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOldText = "the old file\n";

bool IsRanklist(const std::string& text) {
  return text.starts_with("<html>") && text.find("</html>") != std::string::npos;
}

fs::file_type TypeOf(const fs::path& path) {
  return fs::symlink_status(path).type();
}

// What one case finds after velmora-count has run.
struct After {
  const fs::path& dir;
  const std::string& fifoBytes;  // what the test's reader of dir/fifo received
};

struct TargetCase {
  const char* label;
  // Makes what stands at the paths and returns the output arguments.
  std::function<std::vector<std::string>(const fs::path& dir)> prepare;
  int exitCode;
  const char* stderrText;  // a text stderr must hold
  bool fetches;            // false: refused before the board is asked anything
  std::function<void(const After&)> check;
};

// The devices a case writes to are nodes of the test's own where it can make
// them (root), so that a velmora-count that replaced what it writes to would
// never take the machine's /dev/null with it; an ordinary user writes to the
// machine's nodes, which it cannot replace.
std::string Device(const fs::path& dir, const char* machineNode, const char* name, unsigned minor) {
  const fs::path node = dir / name;
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return node.string();
  return machineNode;
}
// Discards what it is given.
std::string NullDevice(const fs::path& dir) {
  return Device(dir, "/dev/null", "null", 3);
}
// Takes no byte: every write fails with ENOSPC.
std::string FullDevice(const fs::path& dir) {
  return Device(dir, "/dev/full", "full", 7);
}
// The process's stdout by a name of the machine's, or by a link of the test's own.
std::string StdoutName(const fs::path& dir) {
  if (geteuid() != 0) return "/dev/stdout";
  fs::create_symlink("/proc/self/fd/1", dir / "stdout");
  return (dir / "stdout").string();
}

// A folder that the test's user cannot create files in: read-only for an
// ordinary user; root writes everywhere but in sysfs, which takes no new file.
fs::path UnwritableFolder(const fs::path& dir) {
  if (geteuid() == 0) return "/sys";
  fs::create_directory(dir / "read-only");
  fs::permissions(dir / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  return dir / "read-only";
}

const TargetCase kCases[] = {
    {"regular file",
     [](const fs::path& dir) {
       std::ofstream(dir / "r.html") << kOldText;
       return std::vector<std::string>{"--output", (dir / "r.html").string()};
     },
     0, "Ranklist written to ", true,
     [](const After& after) { EXPECT_TRUE(IsRanklist(ReadFileText(after.dir / "r.html"))); }},
    {"a name of 250 bytes, near the longest a folder takes",
     [](const fs::path& dir) {
       return std::vector<std::string>{"--output", (dir / std::string(250, 'r')).string()};
     },
     0, "Ranklist written to ", true,
     [](const After& after) {
       EXPECT_TRUE(IsRanklist(ReadFileText(after.dir / std::string(250, 'r'))));
     }},
    {"link to a regular file",
     [](const fs::path& dir) {
       std::ofstream(dir / "real.html") << kOldText;
       fs::create_symlink("real.html", dir / "link.html");
       return std::vector<std::string>{"--output", (dir / "link.html").string()};
     },
     0, "Ranklist written to ", true,
     [](const After& after) {
       EXPECT_EQ(TypeOf(after.dir / "link.html"), fs::file_type::symlink);
       EXPECT_TRUE(IsRanklist(ReadFileText(after.dir / "real.html")));
     }},
    {"link to a file not made yet",
     [](const fs::path& dir) {
       fs::create_symlink("later.html", dir / "link.html");
       return std::vector<std::string>{"--output", (dir / "link.html").string()};
     },
     0, "Ranklist written to ", true,
     [](const After& after) {
       EXPECT_EQ(TypeOf(after.dir / "link.html"), fs::file_type::symlink);
       EXPECT_TRUE(IsRanklist(ReadFileText(after.dir / "later.html")));
     }},
    {"character device",
     [](const fs::path& dir) {
       return std::vector<std::string>{"--output", NullDevice(dir)};
     },
     0, "Ranklist written to ", true,
     [](const After& after) {
       if (fs::exists(after.dir / "null")) {
         EXPECT_EQ(TypeOf(after.dir / "null"), fs::file_type::character);
       }
     }},
    {"FIFO with a reader",
     [](const fs::path& dir) {
       return std::vector<std::string>{"--output", (dir / "fifo").string()};
     },
     0, "Ranklist written to ", true,
     [](const After& after) {
       EXPECT_EQ(TypeOf(after.dir / "fifo"), fs::file_type::fifo);
       EXPECT_TRUE(IsRanklist(after.fifoBytes)) << after.fifoBytes;
     }},
    {"FIFO without a reader",
     [](const fs::path& dir) {
       mkfifo((dir / "lonely").c_str(), 0600);
       return std::vector<std::string>{"--output", (dir / "lonely").string()};
     },
     2, "no process has this FIFO open for reading", true,
     [](const After& after) { EXPECT_EQ(TypeOf(after.dir / "lonely"), fs::file_type::fifo); }},
    {"directory",
     [](const fs::path& dir) {
       fs::create_directories(dir / "taken" / "inside");
       return std::vector<std::string>{"--output", (dir / "taken").string()};
     },
     2, "Is a directory", true,
     [](const After& after) { EXPECT_TRUE(fs::is_directory(after.dir / "taken" / "inside")); }},
    {"folder that takes no new file",
     [](const fs::path& dir) {
       return std::vector<std::string>{"--output",
                                       (UnwritableFolder(dir) / "velmora-r.html").string()};
     },
     2, "Permission denied", true,
     [](const After& after) {
       EXPECT_FALSE(fs::exists(UnwritableFolder(after.dir) / "velmora-r.html"));
     }},
    {"device that takes no byte",
     [](const fs::path& dir) {
       return std::vector<std::string>{"--output", FullDevice(dir)};
     },
     2, "No space left on device", true, [](const After&) {}},
    {"one file named twice",
     [](const fs::path& dir) {
       std::ofstream(dir / "same.html") << kOldText;
       const std::string same = (dir / "same.html").string();
       return std::vector<std::string>{"--output", same, "--audit", same};
     },
     2, "name one file", false,
     [](const After& after) { EXPECT_EQ(ReadFileText(after.dir / "same.html"), kOldText); }},
    {"one file, once through a link",
     [](const fs::path& dir) {
       fs::create_symlink("real.html", dir / "link.csv");
       return std::vector<std::string>{"--output", (dir / "real.html").string(), "--csv",
                                       (dir / "link.csv").string()};
     },
     2, "name one file", false,
     [](const After& after) { EXPECT_FALSE(fs::exists(after.dir / "real.html")); }},
    {"a leftover of a killed run beside the output",
     [](const fs::path& dir) {
       // A process id no process holds: a child made and reaped.
       const pid_t gone = fork();
       if (gone == 0) _exit(0);
       waitpid(gone, nullptr, 0);
       std::ofstream(dir / (".velmora-count-" + std::to_string(gone) + "-Ab3dE9")) << "half";
       return std::vector<std::string>{"--output", (dir / "r.html").string()};
     },
     0, "Ranklist written to ", true, [](const After&) {}},
    {"the archive's -wal file",
     [](const fs::path& dir) {
       return std::vector<std::string>{"--archive", (dir / "season.db").string(), "--json",
                                       (dir / "season.db-wal").string()};
     },
     2, "would write over the -wal file of --archive", false,
     [](const After& after) { EXPECT_FALSE(fs::exists(after.dir / "season.db-wal")); }},
    {"the null device for every output",
     [](const fs::path& dir) {
       const std::string null = NullDevice(dir);
       return std::vector<std::string>{"--output", null, "--audit", null,
                                       "--json",   null, "--csv",   null};
     },
     0, "Ranklist written to ", true, [](const After&) {}},
    {"stdout by its name",
     [](const fs::path& dir) {
       return std::vector<std::string>{"--output", StdoutName(dir)};
     },
     2, "is refused: it is velmora-count's own stdout", false, [](const After&) {}},
    {"stderr through a link",
     [](const fs::path& dir) {
       fs::create_symlink("/proc/self/fd/2", dir / "errors.json");
       return std::vector<std::string>{"--json", (dir / "errors.json").string()};
     },
     2, "is refused: it is velmora-count's own stderr", false,
     [](const After& after) {
       EXPECT_EQ(TypeOf(after.dir / "errors.json"), fs::file_type::symlink);
     }},
};

TEST(CountOutputTargets, EachTargetIsWrittenInPlaceReplacedOrRefused) {
  FakeBoard board;
  board.SetIndex({"1151742900"});
  board.SetThread("1151742900", {{"2006/07/02", "12:00:00"}});
  for (const TargetCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TestDirectory dir("output-targets");
    std::vector<std::string> args = {"--date",  "2006/07/02",  "--no-name-list",
                                     "--board", board.Url(""), "--connect-timeout",
                                     "5"};
    const std::vector<std::string> outputs = c.prepare(dir.path());
    args.insert(args.end(), outputs.begin(), outputs.end());
    // The ranklist lands in the case's folder, never in the working one.
    if (std::find(outputs.begin(), outputs.end(), "--output") == outputs.end()) {
      args.insert(args.end(), {"--output", (dir / "ranklist.html").string()});
    }
    // The reader is there before velmora-count opens the FIFO; the page of one
    // post fits in the pipe's buffer, so it is read once velmora-count is done.
    int reader = -1;
    if (mkfifo((dir / "fifo").c_str(), 0600) == 0) {
      reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    board.ResetRequests();

    ChildProcess count(VELMORA_COUNT, args, ChildOptions::CapturingStderr());
    const std::string log = count.ReadAll(60s);
    const int exitCode = count.Wait(10s);
    const std::string errors = count.StderrText();
    std::string fifoBytes;
    char chunk[4096];
    for (ssize_t n; reader >= 0 && (n = read(reader, chunk, sizeof chunk)) > 0;) {
      fifoBytes.append(chunk, static_cast<size_t>(n));
    }
    if (reader >= 0) close(reader);

    EXPECT_EQ(exitCode, c.exitCode) << errors;
    EXPECT_NE(errors.find(c.stderrText), std::string::npos) << errors;
    EXPECT_EQ(board.Requests(FakeBoard::kIndexPath) > 0, c.fetches) << errors;
    if (!c.fetches) {
      EXPECT_EQ(log, "") << "refused before the job starts";
    }
    c.check(After{dir.path(), fifoBytes});
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string().find(kTemporaryFilePrefix), std::string::npos)
          << "temporary file left: " << entry.path();
    }
  }
}

}  // namespace
