// velmora-count: the counter without a window, for servers, scripts and cron.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/page_fetcher.h"
#include "board/site_addresses.h"
#include "cli/command_line.h"
#include "cli/count_changes.h"
#include "cli/output_file.h"
#include "cli/result_outputs.h"
#include "counting/counter_session.h"

namespace {

constexpr int kLoadFailed = 1;
constexpr int kCannotWrite = 2;
constexpr int kTickSeconds = 10;

// Counts the live cache and writes the ranklist and the outputs that explain
// the count; with changes (--watch), tells on stderr what changed since the
// previous count. False (with a message) when the count or a file failed.
bool WriteRanklist(const CounterSession& session, const CommandLine& line, bool loaded,
                   CountChanges* changes) {
  const std::string& path = line.outputPath;
  const ResultOutputPaths explain = ResultOutputPathsOf(line);
  CounterOptions used;
  TallyResult result;
  VoteAudit audit;
  try {
    result = CountForOutputs(session, explain, &used, &audit);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "velmora-count: cannot count the votes: %s\n", e.what());
    return false;
  }
  std::string error;
  if (!WriteRanklistFile(result, used, path, &error)) {
    std::fprintf(stderr, "velmora-count: %s\n", error.c_str());
    return false;
  }
  std::printf(
      "Ranklist written to %s: %d votes, %d with invalid time, %d with repeated code, %d with too "
      "many names, %d valid.\n",
      path.c_str(), result.totalVotes, result.invalidTimeVotes, result.repeatedCodeVotes,
      result.tooManyNamesVotes, result.validVotes);
  const bool explained = WriteResultOutputs(
      explain, {session.LiveCache(), used, result, audit, line.boardAddress}, loaded);
  if (changes) std::fprintf(stderr, "velmora-count: %s\n", changes->Summarise(result).c_str());
  return explained;
}

int RunOnce(CounterSession& session, const CommandLine& line) {
  const bool loaded = session.RunReloadJob(/*forceReload=*/true);
  if (!WriteRanklist(session, line, loaded, nullptr)) return kCannotWrite;
  return loaded ? 0 : kLoadFailed;
}

double SecondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// Reloads when due, tested every ten seconds from the last launch as the
// desktop's timer does, and rewrites the ranklist after every job. On SIGINT or
// SIGTERM a running job is stopped and joined before it returns.
int RunWatch(CounterSession& session, const CommandLine& line, const sigset_t& stopSignals) {
  CountChanges changes;
  session.StartReloadJob(/*forceReload=*/true);
  timespec lastTick;
  clock_gettime(CLOCK_MONOTONIC, &lastTick);
  const timespec pollInterval{0, 200 * 1000 * 1000};
  for (;;) {
    if (sigtimedwait(&stopSignals, nullptr, &pollInterval) > 0) {
      session.StopJob();
      return 0;
    }
    bool loaded = false;
    if (session.TakeNewData(&loaded)) WriteRanklist(session, line, loaded, &changes);
    if (SecondsSince(lastTick) < kTickSeconds) continue;
    clock_gettime(CLOCK_MONOTONIC, &lastTick);
    if (session.IsBusy()) continue;
    bool due = false;
    try {
      due = session.IsReloadDue(LocalTimeNow());
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "velmora-count: %s\n", e.what());
    }
    if (due) session.StartReloadJob(/*forceReload=*/false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv, argv + argc),
                                                    BoardAddress(), NameListSiteAddress());
  if (!parsed.settings) return parsed.exitCode;
  const CommandLine& line = *parsed.settings;

  SetBoardAddress(line.boardAddress);
  SetNameListSiteAddress(line.nameListSiteAddress);
  SetFetchLimits({line.connectTimeoutSeconds, line.stallTimeoutSeconds});

  std::vector<std::string> notes;
  const CounterOptions options = ToCounterOptions(line, LocalTimeNow(), &notes);
  for (const std::string& note : notes) std::fprintf(stderr, "velmora-count: %s\n", note.c_str());

  // Watch mode takes its stop signals synchronously, so every thread started
  // from here on inherits them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  if (line.watch) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  CounterSession session(options);
  return line.watch ? RunWatch(session, line, stopSignals) : RunOnce(session, line);
}
