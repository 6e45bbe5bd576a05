// velmora-count: the counter without a window, for servers, scripts and cron.
//
// stdout carries exactly the job's log; everything velmora-count says of its
// own (why a fetch failed, warnings, which file was written or kept, when the
// next try comes) goes to stderr.

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/count_recording.h"
#include "board/env.h"
#include "board/page_fetcher.h"
#include "cli/command_line.h"
#include "cli/command_line_outputs.h"
#include "cli/count_changes.h"
#include "cli/day_rollover.h"
#include "cli/result_outputs.h"
#include "cli/site_output.h"
#include "cli/stderr_line.h"
#include "cli/wake_events.h"
#include "counting/contest_date_text.h"
#include "counting/counter_session.h"
#include "counting/name_list_loader.h"
#include "counting/retry_backoff.h"
#include "counting/vote_audit.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/temporary_files.h"
#include "platform/text_catalogue.h"
#include "review/dismissed_clusters.h"
#include "review/vote_review.h"

namespace {

constexpr int kLoadFailed = 1;
constexpr int kCannotWrite = 2;
constexpr auto kTick = std::chrono::seconds(10);
// The longest the main thread sleeps between looks at its session; a job's
// end and a stop signal wake it at once.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

// One line per failed fetch, on the job's thread once the step's line has
// ended, so that it never splits a " ..." line on a terminal.
void ReportFetchFailure(const FetchFailure& failure) {
  PrintStderrLine("velmora-count: %s\n", FetchFailureText(failure).c_str());
}

void Warn(const std::string& text) {
  PrintStderrLine("velmora-count: warning: %s\n", text.c_str());
}

// What a count with the list as it stands will do, when the day's list is not
// there to apply; empty when it applies.
std::string NameListWarning(const Env& env, const CounterOptions& used) {
  if (!used.useNameList) return "";
  char day[16];
  std::snprintf(day, sizeof day, "%02d/%02d", used.month, used.day);
  const std::string address = NameListPageAddress(env, used.month, used.day);
  const std::string limit = std::to_string(used.maxNamesPerVote);
  if (!used.nameListLoaded || used.nameListMonth != used.month || used.nameListDay != used.day) {
    return "no name list for " + std::string(day) + " (" + address +
           " could not be loaded); counted without it: at most " + limit +
           " names per vote in all, and no groups on the page";
  }
  if (used.groups.empty()) {
    return "the name list for " + std::string(day) + " at " + address +
           " is empty; counted with it as it is: no vote is limited by its names";
  }
  return "";
}

// The state of one run of velmora-count.
struct Run {
  const CommandLine& line;
  CounterSession& session;
  WakeEvents& wakes;
  RetryBackoff backoff;
  // What the last started job told when it ended; written on the worker,
  // read after TakeNewData has joined it.
  JobSummary lastJob;
  bool someJobLoaded = false;  // a job of this run has loaded successfully
  std::string lastNameListWarning;
  CountChanges changes;  // --watch: what changed since the previous count
  ReviewSettings review;
  std::string lastDismissError;
  std::set<std::string> reportedAtHigh;  // --watch: clusters already told at high
  // SQLite found the archive damaged: nothing more is written into it.
  bool archiveDamaged = false;
  std::set<std::string> warnedDismissals;  // --dismiss ids told to match no cluster
  SiteOutput* site = nullptr;              // --site: redrawn after each recorded count
};

// Reads the --dismiss file (a regular file of at most 1 MiB, never waited
// for); false, with why in *error, when it cannot be read or holds no list of
// cluster ids.
bool ReadDismissFile(const std::string& path, std::set<std::string>* ids, std::string* error) {
  std::string text;
  if (!ReadInputFile(path, "the --dismiss file", kSmallInputFileBytes, &text, error)) return false;
  std::string why;
  if (!ParseDismissedClusters(text, ids, &why)) {
    *error = "the --dismiss file " + path + " is refused: " + why;
    return false;
  }
  return true;
}

// The dismissed clusters, read again for every count so that organisers can
// add to the file while --watch runs; when it cannot be read, the ids read
// last stay and stderr says so once.
void RefreshDismissed(Run& run) {
  if (run.line.dismissPath.empty()) return;
  std::string error;
  std::set<std::string> ids;
  if (ReadDismissFile(run.line.dismissPath, &ids, &error)) {
    run.review.dismissed = std::move(ids);
    run.lastDismissError.clear();
  } else if (error != run.lastDismissError) {
    Warn(error + "; the clusters it named before stay dismissed");
    run.lastDismissError = error;
  }
}

// One warning for every id of the --dismiss file that names no cluster of
// the count, once per id in a run (--watch counts again and again).
void WarnUnmatchedDismissals(Run& run, const VoteReview& review) {
  for (const UnmatchedDismissal& unmatched :
       UnmatchedDismissals(run.review.dismissed, review.clusters)) {
    if (!run.warnedDismissals.insert(unmatched.id).second) continue;
    std::string text = "the --dismiss file " + run.line.dismissPath + " names \"" + unmatched.id +
                       "\", which is no key of a cluster of this count";
    if (!unmatched.nearKey.empty()) {
      text += " (ids are matched exactly, case and all: the audit page shows one as \"" +
              unmatched.nearKey + "\")";
    }
    Warn(text);
  }
}

// One line on stderr for every cluster that reaches high for the first time
// in this --watch run (dismissed ones are reviewed already).
void TellNewClustersAtHigh(Run& run, const VoteReview& review) {
  for (const ReviewCluster& cluster : review.clusters) {
    if (cluster.level != ReviewLevel::kHigh || cluster.dismissed) continue;
    if (!run.reportedAtHigh.insert(cluster.id).second) continue;
    PrintStderrLine("velmora-count: vote pattern %s reached %s: %s, %zu votes\n",
                    cluster.id.c_str(), std::string(ReviewLevelName(cluster.level)).c_str(),
                    std::string(SignalKindName(cluster.signals.front().kind)).c_str(),
                    cluster.votes.size());
  }
}

void PrintWritten(const std::string& path, const TallyResult& result) {
  PrintStderrLine(
      "Ranklist written to %s: %d votes, %d with invalid time, %d with repeated code, "
      "%d with too many names, %d valid.\n",
      path.c_str(), result.totalVotes, result.invalidTimeVotes, result.repeatedCodeVotes,
      result.tooManyNamesVotes, result.validVotes);
}

// Records a successful load's count in the season archive, after the other
// outputs, which a failure here leaves as they are. False when the count was
// to be archived and was not: an output that failed. A file that SQLite finds
// damaged is not written again in this run.
bool Archive(Run& run, bool loaded, const TallyResult& result, const CounterOptions& used,
             const CountReview& reviewed, bool* recorded) {
  const std::string& path = run.line.archivePath;
  *recorded = false;
  if (!loaded) {
    PrintStderrLine("velmora-count: the load failed; nothing archived in %s\n", path.c_str());
    return true;
  }
  const ArchiveOutcome outcome =
      run.archiveDamaged ? NotRecordedInDamaged(path)
                         : RecordInArchive(path, result, used, run.line.boardAddress, &reviewed);
  PrintStderrLine(outcome.recorded ? "%s\n" : "velmora-count: %s\n", outcome.message.c_str());
  if (outcome.damaged) run.archiveDamaged = true;
  *recorded = outcome.recorded;
  return outcome.recorded;
}

// Counts what the session holds, with the audit the review reads when audit
// is given. False, told on stderr, when the count failed.
bool CountVotes(Run& run, CounterOptions* used, TallyResult* result, VoteAudit* audit) {
  try {
    *result = run.session.Count(run.session.LiveCache(), used, audit);
  } catch (const std::exception& e) {
    PrintStderrLine("velmora-count: cannot count the votes (%s); %s left as it was\n", e.what(),
                    run.line.outputPath.c_str());
    return false;
  }
  return true;
}

// Writes the ranklist through the one rule of WriteJobOutput and tells on
// stderr what became of it. False when it could not be written in full.
bool WriteRanklist(Run& run, const JobOutcome& outcome, const TallyResult& result,
                   const CounterOptions& used) {
  std::string error;
  bool written = true;
  const std::string& path = run.line.outputPath;
  // Made before the write: once the ranklist stands, nothing here may fail
  // for want of memory and then report the ranklist as left as it was.
  std::string warning = NameListWarning(run.session.env(), used);
  switch (WriteJobOutput(
      path, outcome, [&](std::FILE* out) { return result.WriteHtml(out, used); }, &error)) {
    case OutputResult::kWritten: {
      // Said once, and again only when it changes (--watch rewrites often).
      if (!warning.empty() && warning != run.lastNameListWarning) Warn(warning);
      run.lastNameListWarning = std::move(warning);
      PrintWritten(path, result);
      break;
    }
    case OutputResult::kKeptOld:
      PrintStderrLine("velmora-count: the load failed; kept the old %s\n", path.c_str());
      break;
    case OutputResult::kFailed:
      PrintStderrLine("velmora-count: %s; the old file, if any, is kept\n", error.c_str());
      written = false;
      break;
  }
  return written;
}

// The review of the count, with the --dismiss file read again; the ids in it
// that match no cluster are warned of.
VoteReview ReviewCount(Run& run, const JobOutcome& outcome, const CounterOptions& used,
                       const TallyResult& result, const VoteAudit& audit) {
  RefreshDismissed(run);
  VoteReview review = ReviewVotes(run.session.LiveCache(), used, result, audit, run.review);
  // A failed load leaves too little to tell a mistyped id from a pattern
  // that has not shown yet.
  if (outcome.loadSucceeded || outcome.cacheHoldsGoodLoad) WarnUnmatchedDismissals(run, review);
  return review;
}

// --archive, and --site with it: records the count in the season archive,
// then redraws the site from it when the count was recorded. False when
// either failed.
bool RecordCount(Run& run, bool loaded, const CountReport& report) {
  bool recorded = false;
  if (!Archive(run, loaded, report.result, report.options,
               {report.cache, report.audit, *report.review}, &recorded)) {
    return false;
  }
  return !recorded || !run.site || run.site->AfterRecordedCount(report);
}

// After a job: counts once and writes every output through the one rule of
// WriteJobOutput. Returns 0, kLoadFailed (the load or the count failed) or
// kCannotWrite (an output could not be written in full).
int WriteOutputs(Run& run, bool loaded) {
  const JobOutcome outcome{loaded, run.line.watch && run.someJobLoaded};
  const ResultOutputPaths explaining = ResultOutputPathsOf(run.line);
  // The review feeds the explaining outputs, --watch's lines on stderr and
  // the archive.
  const bool reviewed = explaining.Any() || run.line.watch || !run.line.archivePath.empty();
  CounterOptions used;
  TallyResult result;
  VoteAudit audit;
  if (!CountVotes(run, &used, &result, reviewed ? &audit : nullptr)) return kLoadFailed;
  bool failed = !WriteRanklist(run, outcome, result, used);
  VoteReview review;
  if (reviewed) review = ReviewCount(run, outcome, used, result, audit);
  const CountReport report{run.session.LiveCache(), used,   result, audit,
                           run.line.boardAddress,   &review};
  if (explaining.Any() && !WriteResultOutputs(explaining, report, outcome)) failed = true;
  if (run.line.watch) TellNewClustersAtHigh(run, review);
  if (!run.line.archivePath.empty() && !RecordCount(run, loaded, report)) failed = true;
  if (run.line.watch) {
    PrintStderrLine("velmora-count: %s\n", run.changes.Summarise(result).c_str());
  }
  if (failed) return kCannotWrite;
  return loaded ? 0 : kLoadFailed;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_FREE_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_FREE_AT_EXIT 1
#endif
#endif

// Ends a one-shot run once its outputs are written and closed: nothing is left
// to save, and the cache of every post goes back to the system with the
// process instead of being freed post by post, which took some 2 ms of a 40 ms
// run. Sanitizer builds unwind as usual, so that their checks see every free.
int EndOneShotRun(int status) {
#ifdef VELMORA_FREE_AT_EXIT
  return status;
#else
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}

bool StartJob(Run& run, bool forceReload) {
  if (run.session.StartReloadJob(forceReload)) return true;
  PrintStderrLine("velmora-count: cannot start the reload worker\n");
  return false;
}

// Waits up to one poll interval for SIGINT, SIGTERM or the end of the job;
// true when a stop signal came.
bool StopSignalCame(Run& run) {
  return run.wakes.Wait(kPollInterval) == Wake::kStopSignal;
}

// One forced reload on the worker, then the outputs. A stop signal ends the
// job at once and leaves the outputs as they were.
int RunOnce(Run& run) {
  if (!StartJob(run, /*forceReload=*/true)) return kLoadFailed;
  bool loaded = false;
  while (!run.session.TakeNewData(&loaded)) {
    if (StopSignalCame(run)) {
      run.session.StopJob();
      PrintStderrLine("velmora-count: stopped; %s left as it was\n", run.line.outputPath.c_str());
      return kLoadFailed;
    }
  }
  return WriteOutputs(run, loaded);
}

std::string ClockTimeIn(std::chrono::seconds delay) {
  const std::time_t at = std::time(nullptr) + delay.count();
  std::tm local;
  char text[16] = "";
  if (localtime_r(&at, &local)) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

void AfterWatchJob(Run& run, bool loaded) {
  if (loaded) run.someJobLoaded = true;
  WriteOutputs(run, loaded);
  run.backoff.JobEnded(loaded, run.lastJob.retryAfterSeconds, RetryBackoff::Clock::now());
  if (!loaded) {
    const std::chrono::seconds delay = run.backoff.LastDelay();
    PrintStderrLine("velmora-count: the reload failed; next try in %lld s, at %s\n",
                    static_cast<long long>(delay.count()), ClockTimeIn(delay).c_str());
  }
}

// Before each --watch job: once the board's day has turned (no --date), the
// run counts the new day from nothing, and until a job of that day has loaded
// the outputs keep the old day's last count.
void FollowTheDay(Run& run) {
  const ContestDate old = run.session.CountedDate();
  std::vector<std::string> notes;
  const auto day = MoveToNewDay(run.line, run.session.env().Now(), run.session, &notes);
  if (!day) return;
  PrintStderrLine(
      "velmora-count: a new day: counting %s from this job on; the outputs keep the "
      "last count of %s until a job of the new day loads\n",
      ContestDateText(*day).c_str(), ContestDateText(old).c_str());
  for (const std::string& note : notes) Warn(note);
  run.someJobLoaded = false;
  run.lastNameListWarning.clear();
  run.changes = CountChanges();
}

// Reloads when due, tested every ten seconds from the last launch as the
// desktop's timer does, and rewrites the outputs after every job. After a
// failed job the next one waits for the back-off instead. On SIGINT or SIGTERM
// a running job is stopped and joined, its outputs left as they were.
int RunWatch(Run& run) {
  StartJob(run, /*forceReload=*/true);
  auto lastTick = RetryBackoff::Clock::now();
  for (;;) {
    if (StopSignalCame(run)) {
      run.session.StopJob();
      return 0;
    }
    bool loaded = false;
    if (run.session.TakeNewData(&loaded)) AfterWatchJob(run, loaded);
    const auto now = RetryBackoff::Clock::now();
    if (!run.session.IsBusy() && run.backoff.Waiting()) {
      if (!run.backoff.RetryDue(now)) continue;
      FollowTheDay(run);
      if (StartJob(run, /*forceReload=*/false)) lastTick = now;
      continue;
    }
    if (now - lastTick < kTick) continue;
    lastTick = now;
    if (run.session.IsBusy()) continue;
    bool due = false;
    try {
      due = run.session.IsReloadDue(run.session.env().Now());
    } catch (const std::exception& e) {
      PrintStderrLine("velmora-count: cannot read the clock: %s\n", e.what());
    }
    if (!due) continue;
    FollowTheDay(run);
    StartJob(run, /*forceReload=*/false);
  }
}

// A watch that something unforeseen ends (out of memory, say) exits 1, not
// the usage error's 2: the service stops for good on 2 and restarts on 1.
int RunWatchToItsEnd(Run& run) {
  try {
    return RunWatch(run);
  } catch (const std::bad_alloc&) {
    std::fputs(
        "velmora-count: out of memory; the watch ends, the output files are left as they "
        "were\n",
        stderr);
  } catch (const std::exception& e) {
    PrintStderrLine("velmora-count: %s; the watch ends, the output files are left as they were\n",
                    e.what());
  }
  return kLoadFailed;
}

// The stop signals are taken synchronously, so every thread started from
// here on inherits them blocked; the set of them, for WakeEvents.
sigset_t BlockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

// The review's settings from the command line, with the --dismiss file read
// once before anything is fetched. False, told on stderr, when that file
// cannot be read.
bool ReadReviewSettings(const CommandLine& line, ReviewSettings* review) {
  review->cleanLevel = line.cleanLevel;
  if (line.dismissPath.empty()) return true;
  std::string error;
  if (ReadDismissFile(line.dismissPath, &review->dismissed, &error)) return true;
  PrintStderrLine("velmora-count: %s\n", error.c_str());
  return false;
}

// --site: the site's folder made ready before anything is fetched. False,
// told on stderr, when it cannot be.
bool PrepareSite(const CommandLine& line, SiteOutput& site) {
  if (line.siteDir.empty()) return true;
  std::string error;
  if (site.Prepare(&error)) return true;
  PrintStderrLine("velmora-count: %s\n", error.c_str());
  return false;
}

// A watch runs for days, often as a service: an archive it could never
// record in stops it at once, for an operator to see. False, told on
// stderr, when the --archive file is such.
bool WatchCanRecord(const CommandLine& line) {
  if (line.archivePath.empty()) return true;
  const std::string refused = ArchiveRefusedForRecording(line.archivePath);
  if (refused.empty()) return true;
  PrintStderrLine("velmora-count: %s\n", refused.c_str());
  return false;
}

int Main(int argc, char** argv) {
  Env env;  // the build's addresses, until the command line names others
  const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv, argv + argc),
                                                    env.boardAddress, env.nameListSiteAddress);
  if (!parsed.settings) return parsed.exitCode;
  const CommandLine& line = *parsed.settings;
  RemoveLeftoverTemporaryFilesOf(OutputTargetsOf(line));

  SetTextLanguage(ParseLanguageName(line.language).value_or(TextLanguage::kEnglish));
  env.boardAddress = line.boardAddress;
  env.nameListSiteAddress = line.nameListSiteAddress;
  env.limits = {line.connectTimeoutSeconds, line.stallTimeoutSeconds, line.totalTimeoutSeconds};

  std::vector<std::string> notes;
  const CounterOptions options = ToCounterOptions(line, env.Now(), &notes);
  for (const std::string& note : notes) Warn(note);

  const sigset_t stopSignals = BlockStopSignals();
  ReviewSettings review;
  if (!ReadReviewSettings(line, &review)) return kCannotWrite;
  SiteOutput site(line);
  if (!PrepareSite(line, site)) return kCannotWrite;

  WakeEvents wakes(stopSignals);
  CounterSession session(env, options);
  Run run{line, session, wakes, {}, {}, false, {}, {}, std::move(review), {}, {}, false, {}};
  if (!line.siteDir.empty()) run.site = &site;
  session.SetJobCallbacks({&ReportFetchFailure, [&run](const JobSummary& summary) {
                             run.lastJob = summary;
                             run.wakes.NotifyJobEnded();
                           }});
  if (line.watch) return WatchCanRecord(line) ? RunWatchToItsEnd(run) : kCannotWrite;
  return EndOneShotRun(RunOnce(run));
}

}  // namespace

// The posts of a reload are allocated on the worker thread, whose malloc
// arena otherwise grows by one mprotect call for every few pages. A larger pad
// grows it in a few steps; the pad is address space, not memory, until used.
constexpr int kMallocTopPadBytes = 8 << 20;

int main(int argc, char** argv) {
  mallopt(M_TOP_PAD, kMallocTopPadBytes);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // A closed stdout (| head) or a file size limit makes writes fail with an
  // error instead of ending the process: the ranklist is still written, or
  // its failure reported.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("velmora-count: out of memory; the output files are left as they were\n", stderr);
  } catch (const std::exception& e) {
    PrintStderrLine("velmora-count: %s; the output files are left as they were\n", e.what());
  }
  return kCannotWrite;
}
