// velmora-count's peak memory while a board offers a 1 GB index page: the
// fetcher stops receiving once the page passes its cap, so the peak stays near
// the cap instead of growing with what is offered. Beside it, a page of bare
// line feeds just below the cap.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "board/page_fetcher.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_server.h"

using namespace std::chrono_literals;

namespace {

// Peak resident KiB of velmora-count's run against board, whose index fails.
long PeakKiBOfOneRun(benchmark::State& state, const LoopbackServer& board) {
  const std::string output = "/tmp/velmora-cap-perftest-" + std::to_string(getpid());
  long peakKiB = 0;
  for (auto _ : state) {
    ChildProcess count(VELMORA_COUNT, {"--date", "2006/07/01", "--no-name-list", "--board",
                                       board.Url(), "--output", output});
    count.ReadAll(300s);
    count.Wait(30s);  // exits 1: the index failed
    peakKiB = count.maxResidentKiB();
  }
  unlink(output.c_str());
  return peakKiB;
}

void BM_VelmoraCountPeakMemoryWhileOffered1GB(benchmark::State& state) {
  constexpr size_t kOffered = size_t{1} << 30;
  const std::string block = [] {
    std::string lines;
    while (lines.size() < (1 << 20))
      lines += "<a href=\"1151781960/l50\">1: thread (300)</a><br>\n";
    return lines;
  }();
  LoopbackServer board;
  board.server().Get("/vote/subback.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       if (offset >= kOffered) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(block.data(), block.size());
                                     });
  });
  board.Start();
  const long peakKiB = PeakKiBOfOneRun(state, board);
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["cap_MiB"] = static_cast<double>(kMaxPageBytes >> 20);
  state.counters["peak_above_cap_MiB"] =
      static_cast<double>(peakKiB) / 1024.0 - static_cast<double>(kMaxPageBytes >> 20);
}

// A page just below the byte cap made of nothing but line feeds: each line
// would cost a std::string, so the fetch refuses a page of more than
// kMaxPageLines lines before cutting it.
void BM_VelmoraCountPeakMemoryForAPageOfLineFeeds(benchmark::State& state) {
  const std::string page(kMaxPageBytes - 1, '\n');
  LoopbackServer board;
  board.server().Get("/vote/subback.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "application/octet-stream");
  });
  board.Start();
  const long peakKiB = PeakKiBOfOneRun(state, board);
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["page_MiB"] = static_cast<double>(page.size()) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_VelmoraCountPeakMemoryForAPageOfLineFeeds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK(BM_VelmoraCountPeakMemoryWhileOffered1GB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
