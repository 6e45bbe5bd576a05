// The dialog's thread never waits on the network. On a 50-thread simulated
// day behind a 20 ms link: the longest gap between ticks of a fast UI timer
// (5 ms) while "Reload now" runs, with the job's log shown on the console as
// it comes; View from the command to the file written (the first after a
// job, which also copies the snapshot, and later ones); and beside them
// velmora-count's count and write of the same day.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "app/counter_dlg.h"
#include "app/resource.h"
#include "board/env.h"
#include "counting/counter_session.h"
#include "files/output_file.h"
#include "tests/e2e/reload_bench.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/test_env.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

BoardSimulator& FiftyThreadDay() {
  // 20 ms a round trip, so that the reload spans seconds as on a real link.
  static BoardSimulator sim({"--seed", "50", "--date", reload_bench::kDate, "--vote-threads", "50",
                             "--posts-per-thread", "1000", "--latency", "20"});
  return sim;
}

// The dialog on the offscreen platform against the 50-thread day. Made and
// destroyed inside each benchmark: while it lives, stdout is its console.
struct DialogOnDay {
  DialogOnDay() {
    InitOffscreenApplication();
    PointAt(env, FiftyThreadDay().address());
    dialog = std::make_unique<CCounterDlg>(desktop, env);
    dialog->Create();
    dialog->SetDlgItemText(IDC_DATE, reload_bench::kDate);
  }
  ~DialogOnDay() { dialog.reset(); }
  bool Reload() {
    ClickDlgItem(*dialog->window(), IDC_RELOAD_NOW);
    return ProcessEventsUntil([&] { return !dialog->session().IsBusy(); }, 300s);
  }

  // The console's echo to the terminal is not what is measured (and would
  // mix with the figures); the console window itself still shows the log.
  reload_bench::QuietStdout quiet;
  TestQtDesktop desktop;
  Env env;
  std::unique_ptr<CCounterDlg> dialog;
};

void BM_UiTimerGapDuringReload(benchmark::State& state) {
  if (FiftyThreadDay().address().empty()) return state.SkipWithError("simulator did not start");
  DialogOnDay day;
  double maxGapMs = 0;
  long ticks = 0;
  for (auto _ : state) {
    Clock::time_point last = Clock::now();
    double gap = 0;
    UiTicker ticker(5ms, [&] {
      const Clock::time_point now = Clock::now();
      gap = std::max(gap, Milliseconds(now - last));
      last = now;
      ++ticks;
    });
    ProcessEventsFor(50ms);  // the ticker settles
    gap = 0;
    const Clock::time_point start = Clock::now();
    last = start;
    if (!day.Reload()) return state.SkipWithError("the reload did not end");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    maxGapMs = std::max(maxGapMs, gap);
  }
  state.counters["max_tick_gap_ms"] = maxGapMs;
  state.counters["ticks"] = static_cast<double>(ticks);
  state.counters["threads"] = static_cast<double>(day.dialog->session().LiveCache().threads.size());
}

// From the command to the file written and handed to the opener. The first
// View after a job also copies the live cache into the snapshot.
void BM_ViewFirstAfterReload(benchmark::State& state) {
  if (FiftyThreadDay().address().empty()) return state.SkipWithError("simulator did not start");
  DialogOnDay day;
  for (auto _ : state) {
    if (!day.Reload()) return state.SkipWithError("the reload did not end");
    const size_t opened = day.desktop.opened.size();
    const Clock::time_point start = Clock::now();
    ClickDlgItem(*day.dialog->window(), IDC_VIEW_RANKLIST);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (day.desktop.opened.size() != opened + 1) return state.SkipWithError("no file opened");
  }
}

void BM_ViewAgain(benchmark::State& state) {
  if (FiftyThreadDay().address().empty()) return state.SkipWithError("simulator did not start");
  DialogOnDay day;
  if (!day.Reload()) return state.SkipWithError("the reload did not end");
  ClickDlgItem(*day.dialog->window(), IDC_VIEW_RANKLIST);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ClickDlgItem(*day.dialog->window(), IDC_VIEW_RANKLIST);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["files"] = static_cast<double>(day.desktop.opened.size());
}

// velmora-count's count and write after its job: the live cache counted with
// a copy of the options, the page written through its output rule.
void BM_VelmoraCountCountAndWrite(benchmark::State& state) {
  if (FiftyThreadDay().address().empty()) return state.SkipWithError("simulator did not start");
  Env env;
  PointAt(env, FiftyThreadDay().address());
  CounterSession session(env, SimulatedDayOptions());
  {
    reload_bench::QuietStdout quiet;
    if (!session.RunReloadJob(true)) return state.SkipWithError("the reload failed");
  }
  const std::string path = "/tmp/velmora-dialog-perftest-" + std::to_string(getpid()) + ".html";
  for (auto _ : state) {
    CounterOptions used;
    const TallyResult result = session.Count(session.LiveCache(), &used);
    std::string error;
    const OutputResult written = WriteJobOutput(
        path, {true, false}, [&](std::FILE* out) { return result.WriteHtml(out, used); }, &error);
    if (written != OutputResult::kWritten) return state.SkipWithError(error.c_str());
  }
  std::remove(path.c_str());
}

BENCHMARK(BM_UiTimerGapDuringReload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewFirstAfterReload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewAgain)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelmoraCountCountAndWrite)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
