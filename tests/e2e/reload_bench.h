// Pieces the reload benchmarks share: one forced reload job in this process,
// the pages it fetched, and whole programs timed from start to end.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "board/env.h"
#include "board/thread_index.h"
#include "counting/name_list_loader.h"
#include "counting/reload_job.h"
#include "tests/support/child_process.h"
#include "tests/support/contest_options.h"
#include "tests/support/test_env.h"

namespace reload_bench {

inline constexpr const char* kDate = "2006/07/01";

// Sends fd 1 to /dev/null while alive: the job's log is not what is measured.
class QuietStdout {
 public:
  QuietStdout() : saved_((std::fflush(stdout), dup(STDOUT_FILENO))) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

// One forced reload job into a fresh cache from the board at address, its log
// sent to /dev/null.
inline ThreadCache ReloadFreshCache(const std::string& address) {
  Env env;
  PointAt(env, address);
  CounterOptions options = SimulatedDayOptions();
  std::mutex lock;
  ThreadCache cache;
  std::atomic<bool> busy{true}, newData{false};
  g_reloadJobContext = {&env, &options, &lock, &cache, true, &busy, &newData, nullptr};
  QuietStdout quiet;
  ReloadThreadProc(nullptr);
  return cache;
}

// The pages one forced reload of a fresh cache fetches, in its order: the
// name list, the index, then every thread the walk loaded.
inline std::vector<std::string> PagesOfOneReload(const std::string& address) {
  const ThreadCache cache = ReloadFreshCache(address);
  Env env;
  PointAt(env, address);
  std::vector<std::string> pages{NameListPageAddress(env, 7, 1), ThreadIndexAddress(env)};
  for (const ThreadRecord& thread : cache.threads) pages.push_back(thread.url);
  return pages;
}

// Wall seconds of one run of program, from its start to its exit; -1 when it
// failed or ran past the timeout. Its stdout goes to *output when given.
inline double WholeProcessSeconds(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::seconds timeout, std::string* output = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child(program, args);
  const std::string out = child.ReadAll(timeout);
  const int code = child.Wait(timeout);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (output) *output = out;
  return code == 0 ? seconds : -1;
}

// curl's arguments to fetch pages in one process, one after another over the
// connection it keeps, each body thrown away and one line of -w per page.
inline std::vector<std::string> CurlArgs(const std::vector<std::string>& pages,
                                         const std::string& writeOut) {
  std::vector<std::string> args{"-s", "--fail", "--compressed", "-w", writeOut};
  for (const std::string& page : pages) args.insert(args.end(), {"-o", "/dev/null", page});
  return args;
}

// The sum of each column of numbers in curl's -w lines.
inline std::vector<double> ColumnSums(const std::string& lines) {
  std::vector<double> sums;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double value = 0;
    for (size_t column = 0; fields >> value; ++column) {
      if (sums.size() <= column) sums.resize(column + 1);
      sums[column] += value;
    }
  }
  return sums;
}

}  // namespace reload_bench
