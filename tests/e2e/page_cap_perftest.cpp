// velmora-count's peak memory while a board offers a 1 GB index page: the
// fetcher stops receiving once the page passes its cap, so the peak stays near
// the cap instead of growing with what is offered.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "board/page_fetcher.h"
#include "tests/e2e/child_process.h"
#include "tests/support/loopback_server.h"

using namespace std::chrono_literals;

namespace {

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
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= kOffered) {
        sink.done();
        return true;
      }
      return sink.write(block.data(), block.size());
    });
  });
  board.Start();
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
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["cap_MiB"] = static_cast<double>(kMaxPageBytes >> 20);
  state.counters["peak_above_cap_MiB"] =
      static_cast<double>(peakKiB) / 1024.0 - static_cast<double>(kMaxPageBytes >> 20);
}

}  // namespace

BENCHMARK(BM_VelmoraCountPeakMemoryWhileOffered1GB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
