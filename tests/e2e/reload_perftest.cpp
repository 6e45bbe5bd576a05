// A whole reload from the simulated board, beside curl fetching the same pages
// one after another in the same run; and velmora-count's peak memory over a
// large day.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "board/site_addresses.h"
#include "board/thread_index.h"
#include "counting/name_list_loader.h"
#include "counting/reload_job.h"
#include "tests/e2e/child_process.h"

using namespace std::chrono_literals;

namespace {

const char* kDate = "2006/07/01";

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

 private:
  int saved_;
};

BoardSimulator& TwelveThreadDay() {
  static BoardSimulator sim(
      {"--seed", "12", "--date", kDate, "--vote-threads", "12", "--posts-per-thread", "1000"});
  return sim;
}

CounterOptions ContestOptions() {
  CounterOptions options;
  options.year = 2006;
  options.month = 7;
  options.day = 1;
  options.maxNamesPerVote = 8;
  return options;
}

// One forced reload job into a fresh cache from the board at address, its log
// sent to /dev/null.
ThreadCache ReloadFreshCache(const std::string& address) {
  SetBoardAddress(address);
  SetNameListSiteAddress(address + "/");
  CounterOptions options = ContestOptions();
  std::mutex lock;
  ThreadCache cache;
  std::atomic<bool> busy{true}, newData{false};
  g_reloadJobContext = {&options, &lock, &cache, true, &busy, &newData, nullptr};
  QuietStdout quiet;
  ReloadThreadProc(nullptr);
  return cache;
}

// The pages one forced reload of a fresh cache fetches, in its order: the
// name list, the index, then every thread the walk loaded.
std::vector<std::string> PagesOfOneReload(const std::string& address) {
  const ThreadCache cache = ReloadFreshCache(address);
  std::vector<std::string> pages{NameListPageAddress(7, 1), ThreadIndexAddress()};
  for (const ThreadRecord& thread : cache.threads) pages.push_back(thread.url);
  return pages;
}

void BM_ReloadJob(benchmark::State& state) {
  BoardSimulator& sim = TwelveThreadDay();
  if (sim.address().empty()) return state.SkipWithError("simulator did not start");
  size_t posts = 0;
  for (auto _ : state) {
    const ThreadCache cache = ReloadFreshCache(sim.address());
    posts = 0;
    for (const ThreadRecord& thread : cache.threads) posts += thread.posts.size();
  }
  state.counters["posts"] = static_cast<double>(posts);
}

void BM_CurlSamePagesInOneProcess(benchmark::State& state) {
  BoardSimulator& sim = TwelveThreadDay();
  if (sim.address().empty()) return state.SkipWithError("simulator did not start");
  std::vector<std::string> args{"-s", "--fail"};
  for (const std::string& page : PagesOfOneReload(sim.address())) {
    args.insert(args.end(), {"-o", "/dev/null", page});
  }
  state.counters["pages"] = static_cast<double>(args.size() / 3);
  for (auto _ : state) {
    ChildProcess curl("/usr/bin/curl", args);
    curl.ReadAll(120s);
    if (curl.Wait(10s) != 0) state.SkipWithError("curl failed");
  }
}

void BM_VelmoraCountPeakMemory50Threads(benchmark::State& state) {
  static BoardSimulator sim(
      {"--seed", "50", "--date", kDate, "--vote-threads", "50", "--posts-per-thread", "1000"});
  if (sim.address().empty()) return state.SkipWithError("simulator did not start");
  const std::string output = "/tmp/velmora-perftest-ranklist-" + std::to_string(getpid());
  long peakKiB = 0;
  for (auto _ : state) {
    ChildProcess count(VELMORA_COUNT,
                       {"--date", kDate, "--board", sim.address(), "--name-list-site",
                        sim.address() + "/", "--output", output});
    count.ReadAll(300s);
    if (count.Wait(30s) != 0) state.SkipWithError("velmora-count failed");
    peakKiB = count.maxResidentKiB();
  }
  unlink(output.c_str());
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

}  // namespace

BENCHMARK(BM_ReloadJob)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CurlSamePagesInOneProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_VelmoraCountPeakMemory50Threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
