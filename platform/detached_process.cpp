#include "platform/detached_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {

// The file args0 names: itself when it holds a "/", else the first
// executable of that name in PATH; "" when there is none.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string candidate(end > start ? dirs.substr(start, end - start) : std::string_view("."));
    candidate.push_back('/');
    candidate.append(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == dirs.size()) return "";
    start = end + 1;
  }
}

// Forks a child that forks the program and ends at once. The grandchild
// runs in a session of its own (the terminal's Ctrl+C or hang-up that ends
// the starter leaves the browser open), with stdin on nullFd and stdout and
// stderr on output; when its exec fails it writes errno to report[1]. The
// child's pid, below 0 when fork failed.
pid_t ForkGrandchild(const std::string& program, char* const* argv, int nullFd, int output,
                     const int report[2]) {
  const pid_t child = fork();
  if (child != 0) return child;
  close(report[0]);
  if (fork() == 0) {
    setsid();
    dup2(nullFd, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    execve(program.c_str(), argv, environ);
    const int failure = errno;
    [[maybe_unused]] ssize_t n = write(report[1], &failure, sizeof failure);
    _exit(127);
  }
  _exit(0);
}

// Waits for the child, then reads what the grandchild told through
// reportFd: 0 when its exec went through (the pipe closed with nothing
// written), else exec's errno.
int ExecFailureOf(pid_t child, int reportFd) {
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int failure = 0;
  ssize_t got;
  while ((got = read(reportFd, &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  return got == ssize_t(sizeof failure) ? failure : 0;
}

}  // namespace

bool StartDetachedProcess(const std::vector<std::string>& args, int outputFd, std::string* error) {
  if (args.empty()) {
    *error = "no program named";
    return false;
  }
  const std::string program = FindProgram(args[0]);
  if (program.empty()) {
    *error = args[0] + " was not found";
    return false;
  }
  // Everything the children need is made here: between fork and exec they
  // call only what is safe in a child of a threaded process.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nullFd < 0) {
    *error = std::string("cannot open /dev/null: ") + std::strerror(errno);
    return false;
  }
  // The grandchild tells through this pipe why its exec failed; a clean exec
  // closes it with nothing written.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(nullFd);
    return false;
  }
  const pid_t child =
      ForkGrandchild(program, argv.data(), nullFd, outputFd >= 0 ? outputFd : nullFd, report);
  close(report[1]);
  close(nullFd);
  if (child < 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    close(report[0]);
    return false;
  }
  const int failure = ExecFailureOf(child, report[0]);
  close(report[0]);
  if (failure != 0) {
    *error = "cannot run " + program + ": " + std::strerror(failure);
    return false;
  }
  return true;
}
