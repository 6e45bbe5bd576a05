// A whole reload from the simulated board on loopback beside curl fetching the
// same pages one after another, compared like with like: the job in this
// process beside the sum of curl's own transfer times (-w %{time_total}), and
// velmora-count's whole run beside curl's whole run, each paying its own
// start-up. Also velmora-count's peak memory over a large day.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "tests/e2e/reload_bench.h"
#include "tests/e2e/static_board.h"

using namespace std::chrono_literals;
using namespace reload_bench;

namespace {

BoardSimulator& TwelveThreadDay() {
  static BoardSimulator sim(
      {"--seed", "12", "--date", kDate, "--vote-threads", "12", "--posts-per-thread", "1000"});
  return sim;
}

const std::vector<std::string>& TwelveThreadPages() {
  static const std::vector<std::string> pages = PagesOfOneReload(TwelveThreadDay().address());
  return pages;
}

std::vector<std::string> CountArgs(const std::string& address, const std::string& output) {
  return {"--date",           kDate,         "--board",  address,
          "--name-list-site", address + "/", "--output", output};
}

std::string OutputFile() {
  return "/tmp/velmora-perftest-ranklist-" + std::to_string(getpid());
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

// The same pages' transfers as curl times them itself, without its start-up:
// the figure to set beside the job in this process.
void BM_CurlTransferTimes(benchmark::State& state) {
  if (TwelveThreadDay().address().empty()) return state.SkipWithError("simulator did not start");
  const std::vector<std::string> args = CurlArgs(TwelveThreadPages(), "%{time_total}\\n");
  state.counters["pages"] = static_cast<double>(TwelveThreadPages().size());
  for (auto _ : state) {
    std::string out;
    if (WholeProcessSeconds("/usr/bin/curl", args, 120s, &out) < 0)
      return state.SkipWithError("curl failed");
    const std::vector<double> sums = ColumnSums(out);
    state.SetIterationTime(sums.empty() ? 0 : sums[0]);
  }
}

void BM_VelmoraCountWholeProcess(benchmark::State& state) {
  BoardSimulator& sim = TwelveThreadDay();
  if (sim.address().empty()) return state.SkipWithError("simulator did not start");
  const std::string output = OutputFile();
  for (auto _ : state) {
    const double seconds =
        WholeProcessSeconds(VELMORA_COUNT, CountArgs(sim.address(), output), 120s);
    if (seconds < 0) return state.SkipWithError("velmora-count failed");
    state.SetIterationTime(seconds);
  }
  unlink(output.c_str());
}

void BM_CurlWholeProcess(benchmark::State& state) {
  if (TwelveThreadDay().address().empty()) return state.SkipWithError("simulator did not start");
  const std::vector<std::string> args = CurlArgs(TwelveThreadPages(), "");
  state.counters["pages"] = static_cast<double>(TwelveThreadPages().size());
  for (auto _ : state) {
    const double seconds = WholeProcessSeconds("/usr/bin/curl", args, 120s);
    if (seconds < 0) return state.SkipWithError("curl failed");
    state.SetIterationTime(seconds);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The twelve-thread day's pages saved and served as they are, so that the
// server's work (the simulator renders every page per request) does not
// dilute the comparison of the two clients.
StaticBoard& SavedTwelveThreadDay() {
  static StaticBoard board(TwelveThreadDay().address(), TwelveThreadPages());
  return board;
}

// velmora-count's whole run beside curl's in pairs, which of the two goes
// first alternating, so that both runs of a pair meet the machine in the same
// state: the median of the pairs' ratios is the figure for the goal. The time
// is velmora-count's median run. Served by the simulator (0) or by the saved
// pages (1).
void BM_WholeProcessPairs(benchmark::State& state) {
  const bool saved = state.range(1) == 1;
  if (TwelveThreadDay().address().empty()) return state.SkipWithError("simulator did not start");
  if (saved && SavedTwelveThreadDay().address().empty())
    return state.SkipWithError("pages could not be saved");
  const std::string board = saved ? SavedTwelveThreadDay().address() : TwelveThreadDay().address();
  const std::vector<std::string> pages =
      saved ? SavedTwelveThreadDay().Addresses(TwelveThreadPages(), TwelveThreadDay().address())
            : TwelveThreadPages();
  const std::string output = OutputFile();
  const std::vector<std::string> curlArgs = CurlArgs(pages, "");
  for (auto _ : state) {
    std::vector<double> counts, curls, ratios;
    for (int64_t pair = 0; pair < state.range(0); ++pair) {
      double count = -1;
      double curl = -1;
      for (int turn = 0; turn < 2; ++turn) {
        if ((pair + turn) % 2 == 0) {
          count = WholeProcessSeconds(VELMORA_COUNT, CountArgs(board, output), 120s);
        } else {
          curl = WholeProcessSeconds("/usr/bin/curl", curlArgs, 120s);
        }
      }
      if (count < 0 || curl < 0) return state.SkipWithError("a run failed");
      counts.push_back(count);
      curls.push_back(curl);
      ratios.push_back(count / curl);
    }
    state.SetIterationTime(Median(counts));
    state.counters["curl_ms"] = Median(curls) * 1000;
    state.counters["ratio"] = Median(ratios);
  }
  unlink(output.c_str());
}

void BM_VelmoraCountPeakMemory50Threads(benchmark::State& state) {
  static BoardSimulator sim(
      {"--seed", "50", "--date", kDate, "--vote-threads", "50", "--posts-per-thread", "1000"});
  if (sim.address().empty()) return state.SkipWithError("simulator did not start");
  const std::string output = OutputFile();
  long peakKiB = 0;
  for (auto _ : state) {
    ChildProcess count(VELMORA_COUNT, CountArgs(sim.address(), output));
    count.ReadAll(300s);
    if (count.Wait(30s) != 0) state.SkipWithError("velmora-count failed");
    peakKiB = count.maxResidentKiB();
  }
  unlink(output.c_str());
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

}  // namespace

BENCHMARK(BM_ReloadJob)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CurlTransferTimes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_VelmoraCountWholeProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);
BENCHMARK(BM_CurlWholeProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_WholeProcessPairs)
    ->ArgNames({"pairs", "saved_pages"})
    ->Args({61, 0})
    ->Args({61, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_VelmoraCountPeakMemory50Threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
