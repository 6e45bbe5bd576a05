// What the outputs that explain a count cost, on a day of 50 vote threads of
// 1000 posts: the count and the ranklist alone beside the count with the
// verdicts and the ranklist, the audit page, the JSON and the CSV (goal:
// within three times); and velmora-count's peak memory on that day with every
// output (goal: under 64 MiB).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "counting/name_list_loader.h"
#include "counting/records.h"
#include "counting/vote_audit.h"
#include "report/audit_page.h"
#include "report/result_csv.h"
#include "report/result_json.h"
#include "tests/e2e/sim_day_cache.h"
#include "tests/support/child_process.h"
#include "tools/board-sim/day_generator.h"
#include "tools/board-sim/page_layout.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kDate = "2006/07/01";

// The simulator's day of 50 threads of 1000 posts, parsed as a reload would.
const SimDayCache& BigDay() {
  static const SimDayCache day = [] {
    boardsim::GeneratorOptions generator;
    generator.seed = 50;
    generator.date = {2006, 7, 1};
    generator.voteThreads = 50;
    generator.postsPerThread = 1000;
    return CacheOfSimDay(boardsim::GenerateDay(generator), 8, true);
  }();
  return day;
}

// Writes go to /dev/null: the figures are the work, not the disk.
struct Sink {
  Sink() : file(std::fopen("/dev/null", "w")) {}
  ~Sink() { std::fclose(file); }
  std::FILE* file;
};

void BM_CountAndRanklist(benchmark::State& state) {
  const SimDayCache& day = BigDay();
  Sink sink;
  for (auto _ : state) {
    TallyResult result;
    day.cache.Tally(result, day.options, LocalTimeNow);
    benchmark::DoNotOptimize(result.WriteHtml(sink.file, day.options));
  }
  state.counters["posts"] = static_cast<double>(50 * 1000);
}
BENCHMARK(BM_CountAndRanklist)->Unit(benchmark::kMillisecond);

void BM_CountRanklistAuditJsonCsv(benchmark::State& state) {
  const SimDayCache& day = BigDay();
  Sink sink;
  for (auto _ : state) {
    TallyResult result;
    VoteAudit audit;
    day.cache.Tally(result, day.options, LocalTimeNow, &audit);
    benchmark::DoNotOptimize(result.WriteHtml(sink.file, day.options));
    const CountReport report{day.cache, day.options, result, audit, "http://127.0.0.1:8606"};
    benchmark::DoNotOptimize(WriteAuditPage(sink.file, report));
    benchmark::DoNotOptimize(WriteResultJson(sink.file, report));
    benchmark::DoNotOptimize(WriteResultCsv(sink.file, result, day.options));
  }
}
BENCHMARK(BM_CountRanklistAuditJsonCsv)->Unit(benchmark::kMillisecond);

// The same, each output alone, to see where the time goes.
void BM_OneOutput(benchmark::State& state) {
  const SimDayCache& day = BigDay();
  TallyResult result;
  VoteAudit audit;
  day.cache.Tally(result, day.options, LocalTimeNow, &audit);
  const CountReport report{day.cache, day.options, result, audit, "http://127.0.0.1:8606"};
  Sink sink;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: {
        TallyResult again;
        VoteAudit verdicts;
        day.cache.Tally(again, day.options, LocalTimeNow, &verdicts);
        benchmark::DoNotOptimize(again.validVotes);
        break;
      }
      case 1:
        benchmark::DoNotOptimize(WriteAuditPage(sink.file, report));
        break;
      case 2:
        benchmark::DoNotOptimize(WriteResultJson(sink.file, report));
        break;
      case 3:
        benchmark::DoNotOptimize(WriteResultCsv(sink.file, result, day.options));
        break;
    }
  }
  const char* const labels[] = {"count with verdicts", "audit page", "JSON", "CSV"};
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_OneOutput)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// velmora-count against the simulator serving that day, with and without the
// new outputs: wall time of the whole run and peak resident memory.
void BM_VelmoraCountPeakMemory(benchmark::State& state) {
  const bool all = state.range(0) != 0;
  BoardSimulator sim(
      {"--seed", "50", "--date", kDate, "--vote-threads", "50", "--posts-per-thread", "1000"});
  if (sim.address().empty()) {
    state.SkipWithError("the simulator did not start");
    return;
  }
  const std::string dir = "/tmp/velmora-explain-perf-" + std::to_string(getpid());
  std::vector<std::string> args = {"--date",           kDate,
                                   "--board",          sim.address(),
                                   "--name-list-site", sim.address() + "/",
                                   "--output",         dir + "-ranklist.html"};
  if (all) {
    args.insert(args.end(), {"--audit", dir + "-audit.html", "--json", dir + "-result.json",
                             "--csv", dir + "-result.csv"});
  }
  long peakKiB = 0;
  for (auto _ : state) {
    ChildProcess count(VELMORA_COUNT, args);
    count.ReadAll(300s);
    if (count.Wait(30s) != 0) state.SkipWithError("velmora-count failed");
    peakKiB = count.maxResidentKiB();
  }
  for (const char* suffix : {"-ranklist.html", "-audit.html", "-result.json", "-result.csv"}) {
    unlink((dir + suffix).c_str());
  }
  state.SetLabel(all ? "ranklist, audit, JSON, CSV" : "ranklist only");
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["goal_MiB"] = 64;
}
BENCHMARK(BM_VelmoraCountPeakMemory)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
