// velmora-count's peak memory against a loopback board that serves what makes
// a reload's records grow: a post of very many names, twelve threads of such
// posts, and pages of as many vote posts as the fetcher lets through.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "board/page_fetcher.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_pages.h"
#include "tests/support/test_directory.h"

using namespace std::chrono_literals;

namespace {

void RunAgainst(benchmark::State& state, size_t threads, hostile::PageShape shape) {
  hostile::Board board(threads, shape);
  TestDirectory dir("job-memory-perf");
  long peakKiB = 0;
  int exitCode = -1;
  for (auto _ : state) {
    ChildProcess count(VELMORA_COUNT, {"--date", "2006/07/01", "--no-name-list", "--board",
                                       board.Url(), "--output", (dir / "r.html").string()});
    count.ReadAll(600s);
    exitCode = count.Wait(60s);
    peakKiB = count.maxResidentKiB();
  }
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["exit"] = exitCode;
}

// 1 401 014 names in one post: a page of 31 MiB.
constexpr hostile::PageShape kOnePostOfManyNames{1, 1401014};
// 21 posts of 65 536 names each: as many names, none over the names a post may hold.
constexpr hostile::PageShape kPostsOfManyNames{21, 65536};
constexpr hostile::PageShape kPageAtTheLineCap{kMaxPageLines, 0};

void BM_OnePostOfManyNames(benchmark::State& state) {
  RunAgainst(state, 1, kOnePostOfManyNames);
}
void BM_TwelveThreadsOfOnePostOfManyNames(benchmark::State& state) {
  RunAgainst(state, 12, kOnePostOfManyNames);
}
void BM_TwelveThreadsOfPostsOfManyNames(benchmark::State& state) {
  RunAgainst(state, 12, kPostsOfManyNames);
}
void BM_TwelveThreadsAtTheLineCap(benchmark::State& state) {
  RunAgainst(state, 12, kPageAtTheLineCap);
}

}  // namespace

BENCHMARK(BM_OnePostOfManyNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TwelveThreadsOfOnePostOfManyNames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_TwelveThreadsOfPostsOfManyNames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_TwelveThreadsAtTheLineCap)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
