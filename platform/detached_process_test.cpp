// A detached program's output goes where the starter says, never to the
// starter's own stdout and stderr; a missing or broken program says why.
#include "platform/detached_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/file_text.h"
#include "tests/support/output_capture.h"
#include "tests/support/test_directory.h"

namespace {

using namespace std::chrono_literals;

// A stand-in browser: says something on stdout and stderr, then marks that
// it ran (with the argument it got).
std::string WriteTalkativeProgram(const TestDirectory& dir) {
  const std::string path = (dir / "talkative").string();
  // The script writes its mark under a temporary name and renames it last, so once "ran" exists
  // its content is whole and both echoes are done. The unnamed stream closes the script at the end
  // of this statement, before anything runs it.
  std::ofstream(path) << "#!/bin/sh\n"
                         "echo \"browser on stdout: $1\"\n"
                         "echo \"browser on stderr: $1\" >&2\n"
                         "echo \"$1\" >\""
                      << (dir / "ran.tmp").string()
                      << "\"\n"
                         "mv \""
                      << (dir / "ran.tmp").string() << "\" \"" << (dir / "ran").string() << "\"\n";
  // FindProgram accepts only a file with execute permission; without this the start would fail
  // with "was not found".
  chmod(path.c_str(), 0755);
  return path;
}

// Polls for up to 10 s, since StartDetachedProcess returns once the exec went through, not when
// the program has finished.
bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(StartDetachedProcess, OutputGoesToTheNamedDescriptorOrNowhere) {
  TestDirectory dir("detached");
  const std::string program = WriteTalkativeProgram(dir);
  const std::string outputPath = (dir / "output").string();
  for (const bool toFile : {true, false}) {
    SCOPED_TRACE(toFile ? "to a file" : "nowhere");
    // The mark of the round before would end the wait at once.
    std::remove((dir / "ran").c_str());
    const int output = toFile ? open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    StdoutCapture capture;
    const int savedStderr = dup(STDERR_FILENO);
    dup2(STDOUT_FILENO, STDERR_FILENO);  // the starter's stderr into the capture too
    std::string error;
    const bool started = StartDetachedProcess({program, "page.html"}, output, &error);
    const bool ran = WaitForFile((dir / "ran").string());
    // Put back before the first ASSERT, which returns from the test when it fails and would leave
    // stderr redirected.
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    const std::string ours = capture.Finish();
    if (output >= 0) close(output);
    ASSERT_TRUE(started) << error;
    ASSERT_TRUE(ran);
    EXPECT_EQ(ReadFileText((dir / "ran").string()), "page.html\n");
    EXPECT_EQ(ours, "") << "nothing reaches the starter's own stdout or stderr";
    if (toFile) {
      // Both lines survive in order because the program's stdout and stderr are duplicates of one
      // descriptor and share its file offset.
      EXPECT_EQ(ReadFileText(outputPath),
                "browser on stdout: page.html\nbrowser on stderr: page.html\n");
    }
  }
}

TEST(StartDetachedProcess, AProgramThatCannotRunSaysWhy) {
  TestDirectory dir("detached-broken");
  const std::string broken = (dir / "broken").string();
  std::ofstream(broken) << "#!/nonexistent-velmora-interpreter\n";
  chmod(broken.c_str(), 0755);
  const std::string plain = (dir / "plain").string();
  std::ofstream(plain) << "not a program\n";
  // The first name is in no PATH folder; plain exists but lacks execute permission, so the lookup
  // rejects it too. broken passes the lookup, then execve fails with ENOENT for its missing
  // interpreter, and that errno comes back through the pipe.
  struct Case {
    std::string program;
    std::string error;
  } cases[] = {
      {"velmora-no-such-program", "velmora-no-such-program was not found"},
      {plain, plain + " was not found"},
      {broken, "cannot run " + broken + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(StartDetachedProcess({c.program}, -1, &error)) << c.program;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
