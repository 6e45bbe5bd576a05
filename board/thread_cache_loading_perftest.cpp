// The walk over a large thread index, from a loopback board: the CPU of one
// reload of the walking thread, and per listed thread, at 4 096 and 65 536
// listed threads, all of them cached (the walk finds each in the cache and
// uses it) or all new (each page is fetched and parsed), and at 262 144,
// which the index page's line cap refuses. A walk that costs time in
// proportion to the index shows the same CPU per thread at every size.

#include <benchmark/benchmark.h>
#include <time.h>

#include <string>
#include <vector>

#include "counting/records.h"
#include "tests/support/fake_board.h"
#include "tests/support/output_capture.h"

namespace {

constexpr const char* kDate = "2006/03/05";

std::string Key(size_t n) {
  return std::to_string(1141500000 + n);
}

// A board whose index lists count vote threads, each a page of one post in
// the voting window of kDate.
class LargeBoard {
 public:
  explicit LargeBoard(size_t count) {
    std::vector<std::string> keys;
    keys.reserve(count);
    for (size_t n = 0; n < count; ++n) keys.push_back(Key(n));
    board_.SetIndex(keys);
    for (const std::string& key : keys) board_.SetThread(key, {{kDate, "11:00:00"}});
  }
  std::string ThreadUrl(size_t n) const { return board_.ThreadUrl(Key(n)); }
  const Env& env() const { return board_.env(); }

 private:
  FakeBoard board_;
};

CounterOptions ContestOptions() {
  CounterOptions options;
  options.year = 2006;
  options.month = 3;
  options.day = 5;
  options.autoReloadNew = false;
  options.autoReloadOld = false;
  return options;
}

// A cache that holds every listed thread, loaded, without posts.
ThreadCache CacheOfAll(const LargeBoard& board, size_t count) {
  ThreadCache cache;
  cache.threads.resize(count);
  for (size_t n = 0; n < count; ++n) {
    cache.threads[n].url = board.ThreadUrl(n);
    cache.threads[n].loaded = true;
    GetLocalTime(&cache.threads[n].loadTime);
  }
  return cache;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// cpuSeconds: the walking thread's CPU over every reload of state.
void Report(benchmark::State& state, size_t listed, bool loaded, double cpuSeconds) {
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["loaded"] = loaded ? 1 : 0;
  state.counters["cpu_us_per_thread"] =
      cpuSeconds * 1e6 / static_cast<double>(listed) / static_cast<double>(state.iterations());
}

void BM_WalkCachedThreads(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const LargeBoard board(count);
  ThreadCache cache = CacheOfAll(board, count);
  bool loaded = false;
  double cpu = 0;
  for (auto _ : state) {
    StdoutCapture log;
    const double start = ThreadCpuSeconds();
    loaded = cache.Load(board.env(), ContestOptions(), false);
    cpu += ThreadCpuSeconds() - start;
    state.PauseTiming();
    log.Finish();
    state.ResumeTiming();
  }
  Report(state, count, loaded, cpu);
}

void BM_WalkNewThreads(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const LargeBoard board(count);
  bool loaded = false;
  double cpu = 0;
  for (auto _ : state) {
    ThreadCache cache;
    StdoutCapture log;
    const double start = ThreadCpuSeconds();
    loaded = cache.Load(board.env(), ContestOptions(), false);
    cpu += ThreadCpuSeconds() - start;
    state.PauseTiming();
    log.Finish();
    loaded = loaded && cache.threads.size() == count;
    cache = ThreadCache();
    state.ResumeTiming();
  }
  Report(state, count, loaded, cpu);
}

}  // namespace

BENCHMARK(BM_WalkCachedThreads)
    ->Arg(4096)
    ->Arg(65536)
    ->Arg(262144)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_WalkNewThreads)
    ->Arg(4096)
    ->Arg(65536)
    ->Arg(262144)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
