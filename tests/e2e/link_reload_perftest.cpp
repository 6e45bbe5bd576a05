// A forced reload of a 50-thread day over a simulated link of 50 ms round trip
// and 20 Mbit/s, as whole processes, side by side:
//   - velmora-count as it is (one kept connection, gzip);
//   - velmora-count against the same board made to close every connection
//     after one answer and never compress: on the wire this is the fetcher as
//     it was, a new connection and the plain page for every fetch;
//   - curl fetching the same pages in one process with --compressed over one
//     connection;
//   - the floor of the link: one handshake, one round trip per page, and the
//     compressed bytes (headers included) at the link's rate;
//   - and in this process, a session's second forced reload of the unchanged
//     day, asked conditionally, beside its first: bytes on the link and time
//     against one round trip per page asked.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include "counting/counter_session.h"
#include "tests/e2e/reload_bench.h"
#include "tests/support/test_env.h"

using namespace std::chrono_literals;
using namespace reload_bench;

namespace {

constexpr int kLatencyMs = 50;
constexpr long kBandwidthKbit = 20000;

std::vector<std::string> LinkDay(std::initializer_list<const char*> more) {
  std::vector<std::string> args{"--seed",
                                "50",
                                "--date",
                                kDate,
                                "--vote-threads",
                                "50",
                                "--posts-per-thread",
                                "1000",
                                "--latency",
                                std::to_string(kLatencyMs),
                                "--bandwidth",
                                std::to_string(kBandwidthKbit)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

BoardSimulator& Link() {
  static BoardSimulator sim(LinkDay({}));
  return sim;
}

BoardSimulator& LinkAsTheFetcherWasServed() {
  static BoardSimulator sim(LinkDay({"--no-keep-alive", "--no-gzip"}));
  return sim;
}

const std::vector<std::string>& Pages() {
  static const std::vector<std::string> pages = PagesOfOneReload(Link().address());
  return pages;
}

void RunVelmoraCount(benchmark::State& state, BoardSimulator& sim) {
  if (sim.address().empty()) return state.SkipWithError("simulator did not start");
  const std::string output = "/tmp/velmora-link-perftest-" + std::to_string(getpid());
  for (auto _ : state) {
    const double seconds =
        WholeProcessSeconds(VELMORA_COUNT,
                            {"--date", kDate, "--board", sim.address(), "--name-list-site",
                             sim.address() + "/", "--output", output},
                            300s);
    if (seconds < 0) return state.SkipWithError("velmora-count failed");
    state.SetIterationTime(seconds);
  }
  unlink(output.c_str());
  state.counters["pages"] = static_cast<double>(Pages().size());
}

void BM_VelmoraCountOnLink(benchmark::State& state) {
  RunVelmoraCount(state, Link());
}

void BM_VelmoraCountOnLinkFetcherAsItWas(benchmark::State& state) {
  RunVelmoraCount(state, LinkAsTheFetcherWasServed());
}

void BM_CurlOnLink(benchmark::State& state) {
  if (Link().address().empty()) return state.SkipWithError("simulator did not start");
  const std::vector<std::string> args = CurlArgs(Pages(), "");
  for (auto _ : state) {
    const double seconds = WholeProcessSeconds("/usr/bin/curl", args, 300s);
    if (seconds < 0) return state.SkipWithError("curl failed");
    state.SetIterationTime(seconds);
  }
  state.counters["pages"] = static_cast<double>(Pages().size());
}

void BM_LinkFloor(benchmark::State& state) {
  if (Link().address().empty()) return state.SkipWithError("simulator did not start");
  std::string out;
  if (WholeProcessSeconds("/usr/bin/curl", CurlArgs(Pages(), "%{size_download} %{size_header}\\n"),
                          300s, &out) < 0)
    return state.SkipWithError("curl failed");
  const std::vector<double> sums = ColumnSums(out);
  if (sums.size() < 2) return state.SkipWithError("no sizes from curl");
  const double wireBytes = sums[0] + sums[1];
  const double pages = static_cast<double>(Pages().size());
  const double floor =
      (pages + 1) * kLatencyMs / 1000.0 + wireBytes / (static_cast<double>(kBandwidthKbit) * 125.0);
  for (auto _ : state) state.SetIterationTime(floor);
  state.counters["pages"] = pages;
  state.counters["wire_KiB"] = wireBytes / 1024.0;
}

// A number the simulator's control address answers, after the given word.
double ControlFigure(const std::string& address, const std::string& path, const std::string& word) {
  httplib::Client client(address);
  const auto response = client.Get(path);
  if (!response || response->status != 200) return -1;
  const size_t at = response->body.find(word);
  return at == std::string::npos ? -1 : std::stod(response->body.substr(at + word.size()));
}

void BM_SecondReloadOfUnchangedDay(benchmark::State& state) {
  BoardSimulator& sim = Link();
  if (sim.address().empty()) return state.SkipWithError("simulator did not start");
  Env env;
  PointAt(env, sim.address());
  const auto bytes = [&] { return ControlFigure(sim.address(), "/control/bytes", ""); };
  const auto asked = [&] { return ControlFigure(sim.address(), "/control/conditional", "asked "); };
  for (auto _ : state) {
    CounterSession session(env, SimulatedDayOptions());
    double firstBytes = 0, secondBytes = 0, pagesAsked = 0;
    {
      QuietStdout quiet;
      const double before = bytes();
      session.RunReloadJob(true);
      firstBytes = bytes() - before;
      const double askedBefore = asked();
      const double bytesBefore = bytes();
      const auto start = std::chrono::steady_clock::now();
      session.RunReloadJob(true);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      secondBytes = bytes() - bytesBefore;
      pagesAsked = asked() - askedBefore;
      state.SetIterationTime(seconds);
      state.counters["vs_round_trips"] = seconds / (pagesAsked * kLatencyMs / 1000.0);
    }
    state.counters["first_KiB"] = firstBytes / 1024;
    state.counters["second_KiB"] = secondBytes / 1024;
    state.counters["second_vs_first"] = secondBytes / firstBytes;
    state.counters["pages_asked"] = pagesAsked;
  }
}

}  // namespace

BENCHMARK(BM_SecondReloadOfUnchangedDay)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_LinkFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_VelmoraCountOnLink)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CurlOnLink)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_VelmoraCountOnLinkFetcherAsItWas)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

BENCHMARK_MAIN();
