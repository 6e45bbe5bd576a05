// A soak of the reload path: forced reload jobs, one after another, through a
// CounterSession on its worker (as the front ends run them), against
// velmora-board-sim's live day while its faults are switched on and off; after
// every job the front end's steps follow (take the new data and a snapshot,
// count it, write the ranklist to memory). The process samples its own
// resident memory, peak memory and open descriptors between jobs.
//
// Growth: the first part of the run is warm-up (the live day unfolds during
// it, so the cache grows for real). Over the rest the run fails when the
// fitted trend of resident memory, or the rise of peak memory, exceeds a small
// tolerance, or when open descriptors end above their count after warm-up.
//
// Exit 0: no growth; 1: growth; 2: usage error or the simulator did not start.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "board/env.h"
#include "board/page_fetcher.h"
#include "counting/counter_session.h"
#include "tests/soak/soak_judge.h"
#include "tests/support/child_process.h"
#include "tests/support/contest_options.h"
#include "tests/support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

// The faults the simulator cycles through, one per job; "none" between them
// shows that every fault heals.
const char* const kFaults[] = {
    "none",
    "status 503 0.3 all",
    "none",
    "reset 0.3 threads",
    "stall 0.2 threads",
    "none",
    "trickle 1.0 threads",
    "status 404 0.5 namelist",
    "reset 1.0 index",
    "none",
    "status 429 0.2 threads",
};

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// Open descriptors, not counting the one that reads the list.
long OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  long count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;
}

long CachedPosts(const ThreadCache& cache) {
  long posts = 0;
  for (const ThreadRecord& thread : cache.threads) posts += static_cast<long>(thread.posts.size());
  return posts;
}

// What a front end does after a job (the job's data already taken): copy the
// live cache, count the copy, write the ranklist.
void ReportAfterJob(const CounterSession& session, ThreadCache& snapshot) {
  snapshot = session.LiveCache();
  TallyResult result;
  snapshot.Tally(result, session.CopyOptions(), session.env().clock);
  char* buffer = nullptr;
  size_t length = 0;
  if (std::FILE* out = open_memstream(&buffer, &length)) {
    result.WriteHtml(out, session.CopyOptions());
    std::fclose(out);
  }
  std::free(buffer);
}

void PrintSample(std::FILE* out, const SoakSample& s) {
  std::fprintf(out, "%8.0f %6ld %6ld %10ld %10ld %6ld %8ld\n", s.seconds, s.jobs, s.failedJobs,
               s.rssKiB, s.hwmKiB, s.descriptors, s.cachedPosts);
  std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 60;
  double sampleSeconds = 0;
  CLI::App app(
      "Runs forced reload jobs against velmora-board-sim's live day with its faults switched on "
      "and off, samples this process's memory and open descriptors, and fails when either grows "
      "after warm-up.",
      "velmora_soak");
  app.add_option("--minutes", minutes, "how long to run")->check(CLI::Range(1.0, 24 * 60.0));
  app.add_option("--sample-seconds", sampleSeconds,
                 "seconds between samples (default: the run's length / 60, at least 5)");
  CLI11_PARSE(app, argc, argv);

  const double totalSeconds = minutes * 60;
  if (sampleSeconds <= 0) sampleSeconds = std::max(5.0, totalSeconds / 60);
  // The day unfolds during the first quarter; warm-up lasts until it is whole.
  const int liveSeconds = static_cast<int>(std::max(30.0, totalSeconds / 4));
  const double warmupSeconds = liveSeconds + 2 * sampleSeconds;

  // The report keeps the original stdout; the jobs' log goes nowhere.
  std::FILE* report = fdopen(dup(STDOUT_FILENO), "w");
  const int devNull = open("/dev/null", O_WRONLY);
  if (!report || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "soak: cannot redirect the job log\n");
    return 2;
  }
  close(devNull);
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  BoardSimulator sim({"--seed", "7", "--date", "2006/07/01", "--live", "--live-seconds",
                      std::to_string(liveSeconds), "--vote-threads", "6", "--posts-per-thread",
                      "300", "--stall-seconds", "2", "--trickle-ms", "1"});
  if (sim.address().empty()) {
    std::fprintf(stderr, "soak: velmora-board-sim did not start\n");
    return 2;
  }
  Env env;
  PointAt(env, sim.address());
  env.limits = {5, 1, 30};

  CounterOptions options = SimulatedDayOptions();
  CounterSession session(env, options);
  ThreadCache snapshot;

  std::fprintf(report,
               "soak: %.0f min against %s; live day over %d s; warm-up %.0f s; a sample every "
               "%.0f s\n",
               minutes, sim.address().c_str(), liveSeconds, warmupSeconds, sampleSeconds);
  std::fprintf(report, "%8s %6s %6s %10s %10s %6s %8s\n", "seconds", "jobs", "failed", "VmRSS KiB",
               "VmHWM KiB", "fds", "posts");

  const Clock::time_point start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::vector<SoakSample> samples;
  long jobs = 0, failedJobs = 0;
  double nextSample = 0;
  while (elapsed() < totalSeconds) {
    if (!sim.SetFault(kFaults[jobs % std::size(kFaults)])) {
      std::fprintf(report, "soak: the simulator stopped answering its control requests\n");
      return 2;
    }
    // Now and then the name list is due again, so its load runs too.
    if (jobs % 7 == 0) session.UpdateOptions([](CounterOptions& o) { o.nameListLoaded = false; });
    if (!session.StartReloadJob(true)) {
      std::fprintf(report, "soak: a reload job could not start\n");
      return 2;
    }
    session.WaitForJob();
    bool succeeded = false;
    session.TakeNewData(&succeeded);
    ++jobs;
    if (!succeeded) ++failedJobs;
    ReportAfterJob(session, snapshot);

    if (elapsed() >= nextSample) {
      SoakSample s{elapsed(),
                   jobs,
                   failedJobs,
                   StatusKiB("VmRSS"),
                   StatusKiB("VmHWM"),
                   OpenDescriptors(),
                   CachedPosts(session.LiveCache())};
      samples.push_back(s);
      PrintSample(report, s);
      nextSample += sampleSeconds;
    }
  }
  sim.SetFault("none");
  return ReportSoakVerdict(report, JudgeSoak(samples, warmupSeconds));
}
