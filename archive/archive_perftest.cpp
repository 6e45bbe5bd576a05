// What the season archive costs: recording one count of 2 000 names (each
// commit synced to disk), alone and as a watched day's next count with its
// review; the size of 120 days watched at the 15-minute interval; and drawing the site of a season
// of 100 days of 2 000 names each (the same names every day: the densest table), with the largest
// page, the archive's size per day and the peak memory of both. Peak memory is measured in a child
// process that does only that work.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "archive/season_archive.h"
#include "archive/season_history.h"
#include "archive/season_history_cache.h"
#include "archive/site_redraw.h"
#include "tests/support/made_up_counts.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNames = 2000;
constexpr int kGroups = 20;
constexpr int kDays = 100;

std::string Date(int day) {
  char date[32];
  std::snprintf(date, sizeof date, "2006/%02d/%02d", 6 + day / 28, 1 + day % 28);
  return date;
}

ArchivedCount DayCount(int day) {
  const std::string date = Date(day);
  return madeup::Count(date, date + " 23:30:00", 1, kNames, kGroups, static_cast<uint32_t>(day));
}

// Peak resident memory in KiB of a child that runs work, beyond what it held
// when it started.
template <typename Work>
long ChildPeakKiB(Work work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    rusage before;
    getrusage(RUSAGE_SELF, &before);
    work();
    rusage after;
    getrusage(RUSAGE_SELF, &after);
    const long grown = after.ru_maxrss - before.ru_maxrss;
    const ssize_t written = write(pipeEnds[1], &grown, sizeof grown);
    _exit(written == sizeof grown ? 0 : 1);
  }
  close(pipeEnds[1]);
  long grown = -1;
  if (read(pipeEnds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(pipeEnds[0]);
  waitpid(child, nullptr, 0);
  return grown;
}

void BM_RecordCountOf2000Names(benchmark::State& state) {
  TestDirectory dir("archive-perf-record");
  const std::string path = (dir / "season.db").string();
  std::string error;
  const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error);
  if (!archive) {
    state.SkipWithError(error.c_str());
    return;
  }
  int day = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const ArchivedCount count = DayCount(day++ % kDays);
    state.ResumeTiming();
    if (!archive->Record(count, nullptr, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["countsRecorded"] = day;
  state.counters["archiveKiBPerCount"] =
      static_cast<double>(fs::file_size(path) +
                          (fs::exists(path + "-wal") ? fs::file_size(path + "-wal") : 0)) /
      1024.0 / day;
  state.counters["peakKiB"] = static_cast<double>(ChildPeakKiB([&] {
    std::string childError;
    const auto own = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &childError);
    const ArchivedCount count = DayCount(0);
    if (own) own->Record(count, nullptr, &childError);
  }));
}
BENCHMARK(BM_RecordCountOf2000Names)->Unit(benchmark::kMillisecond)->Iterations(50);

// The counts of watched days: every 15 minutes a count that adds votes to 10
// to 30 % of the day's 2000 names, with its review, and a thread more now
// and then.
class WatchedDay {
 public:
  explicit WatchedDay(int day) : date_(Date(day)), random_(static_cast<uint32_t>(day)) {
    base_ = madeup::Count(date_, date_ + " 00:00:00", 1, kNames, kGroups, 0);
    base_.names.clear();
  }

  ArchivedCount Next() {
    std::uniform_int_distribution<int> share(10, 30);
    std::uniform_int_distribution<int> name(1, kNames);
    const int changed = kNames * share(random_) / 100;
    int32_t added = 0;
    for (int i = 0; i < changed; ++i) {
      const int32_t more = 1 + static_cast<int32_t>(random_() % 3);
      votes_[madeup::Name(name(random_))] += more;
      added += more;
    }
    ArchivedCount count = base_;
    const int minutes = 15 * counts_++;
    char at[32];
    std::snprintf(at, sizeof at, " %02d:%02d:00", (minutes / 60) % 24, minutes % 60);
    count.countedAt = date_ + at;
    valid_ += added;
    count.validVotes = valid_;
    count.totalVotes = valid_ + 40;
    count.names = RankedNamesOf(votes_, count.groups, true, true);
    return madeup::Reviewed(std::move(count), 1 + counts_ / 20);
  }

 private:
  std::string date_;
  std::mt19937 random_;
  ArchivedCount base_;
  std::map<std::string, int32_t> votes_;
  int32_t valid_ = 0;
  int counts_ = 0;
};

constexpr int kWatchedDays = 120;
constexpr int kCountsPerWatchedDay = 96;

// The archive of 120 watched days: its size against the goal of 150 MB.
void BM_SizeOf120WatchedDays(benchmark::State& state) {
  TestDirectory dir("archive-perf-watched");
  const std::string path = (dir / "season.db").string();
  for (auto _ : state) {
    std::FILE* made = std::fopen(path.c_str(), "w");
    if (made) std::fclose(made);
    std::string error;
    // Built unsynced: the size is the same, and the benchmark ends sooner.
    auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kBuildNew, &error);
    for (int day = 0; archive && day < kWatchedDays; ++day) {
      WatchedDay watched(day);
      for (int c = 0; c < kCountsPerWatchedDay; ++c) {
        if (!archive->Record(watched.Next(), nullptr, &error)) {
          state.SkipWithError(error.c_str());
          return;
        }
      }
    }
    if (!archive) {
      state.SkipWithError(error.c_str());
      return;
    }
    archive.reset();  // the last connection folds the log into the file
  }
  state.counters["counts"] = kWatchedDays * kCountsPerWatchedDay;
  state.counters["archiveMB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_SizeOf120WatchedDays)->Unit(benchmark::kSecond)->Iterations(1);

// A watched day's next count with its review, synced, after 40 counts of the
// day: against the goal of 25 ms.
void BM_RecordWatchedCountWithReview(benchmark::State& state) {
  TestDirectory dir("archive-perf-watched-record");
  const std::string path = (dir / "season.db").string();
  std::string error;
  const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error);
  WatchedDay watched(3);
  for (int c = 0; archive && c < 40; ++c) archive->Record(watched.Next(), nullptr, &error);
  if (!archive) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const ArchivedCount count = watched.Next();
    state.ResumeTiming();
    if (!archive->Record(count, nullptr, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}
BENCHMARK(BM_RecordWatchedCountWithReview)->Unit(benchmark::kMillisecond)->Iterations(50);

// The season of 100 days, recorded once for the drawing benchmark.
const std::string& SeasonArchivePath() {
  static TestDirectory dir("archive-perf-season");
  static const std::string path = [&] {
    const std::string p = (dir / "season.db").string();
    std::string error;
    const auto archive = SeasonArchive::Open(p, SeasonArchive::Mode::kRecord, &error);
    for (int day = 0; archive && day < kDays; ++day)
      archive->Record(DayCount(day), nullptr, &error);
    return p;
  }();
  return path;
}

// Reading each day's result of the 100 days, as the site does.
void BM_ReadDayResultsOf100Days(benchmark::State& state) {
  const std::string& path = SeasonArchivePath();
  std::string error;
  const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRead, &error);
  if (!archive) {
    state.SkipWithError(error.c_str());
    return;
  }
  size_t names = 0;
  for (auto _ : state) {
    names = 0;
    archive->ForEachDayResult(
        [&](const ArchivedCount& c) {
          names += c.names.size();
          return true;
        },
        &error);
  }
  state.counters["names"] = static_cast<double>(names);
}
BENCHMARK(BM_ReadDayResultsOf100Days)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reads the archive, builds the history and puts its site into dir; what
// was written in *update, the largest page's size in *largest.
bool DrawSite(const std::string& archivePath, const fs::path& dir, SiteUpdate* update,
              size_t* largest) {
  std::string error;
  const auto archive = SeasonArchive::Open(archivePath, SeasonArchive::Mode::kRead, &error);
  SeasonHistory history;
  SiteOptions options;
  options.drawnAt = "2006/10/10 10:10:10";
  if (!archive || !RedrawSeasonSite(*archive, {}, dir.string(), options, &history, update, &error))
    return false;
  if (!largest) return true;
  *largest = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) *largest = std::max<size_t>(*largest, entry.file_size());
  }
  return true;
}

void BM_DrawSeasonOf100DaysOf2000Names(benchmark::State& state) {
  const std::string& path = SeasonArchivePath();
  TestDirectory site("archive-perf-site");
  SiteUpdate update;
  size_t largest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(site / "site");  // a first drawing each time
    state.ResumeTiming();
    if (!DrawSite(path, site / "site", &update, &largest)) {
      state.SkipWithError("the site could not be drawn");
      return;
    }
  }
  state.counters["pages"] = static_cast<double>(update.pages);
  state.counters["MiBWritten"] = static_cast<double>(update.bytesWritten) / 1048576.0;
  state.counters["largestPageKiB"] = static_cast<double>(largest) / 1024.0;
  state.counters["archiveKiBPerDay"] = static_cast<double>(fs::file_size(path)) / 1024.0 / kDays;
  state.counters["peakKiB"] = static_cast<double>(ChildPeakKiB([&] {
    TestDirectory childSite("archive-perf-site-child");
    SiteUpdate childUpdate;
    size_t childLargest = 0;
    DrawSite(path, childSite.path(), &childUpdate, &childLargest);
  }));
  // The whole program, as a user runs it.
  TestDirectory programSite("archive-perf-program");
  const pid_t child = fork();
  if (child == 0) {
    const std::string dir = (programSite / "site").string();
    execl(VELMORA_ARCHIVE, VELMORA_ARCHIVE, path.c_str(), "--site", dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  state.counters["programPeakKiB"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(BM_DrawSeasonOf100DaysOf2000Names)->Unit(benchmark::kMillisecond)->Iterations(3);

// A redraw after one new count: a recount of the season's last day in which
// 10 % of the names gained votes, then the site drawn again from the archive
// into the folder of the drawing before. Argument 0: as a one-off run does
// (velmora-count --site, velmora-archive --site), reading the whole archive;
// 1: as velmora-count --watch --site does, its history kept between counts.
// Counted: the pages written and their bytes.
void BM_RedrawAfterOneNewCount(benchmark::State& state) {
  const bool watching = state.range(0) == 1;
  SeasonHistoryCache cache({});
  TestDirectory dir("archive-perf-redraw");
  const std::string path = (dir / "season.db").string();
  fs::copy_file(SeasonArchivePath(), path);
  SiteUpdate update;
  std::string error;
  SiteOptions options;
  options.drawnAt = "2006/10/10 10:10:10";
  // The watch's redraw: its history from the cache. Of a redraw's time, the
  // part that opens the archive and builds the history.
  double historyMs = 0;
  const auto redraw = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRead, &error);
    SeasonHistory history;
    if (!archive || !cache.Build(*archive, &history, &error)) return false;
    historyMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return RedrawSeasonSite(history, (dir / "site").string(), options, &update, &error);
  };
  if (!(watching ? redraw() : DrawSite(path, dir / "site", &update, nullptr))) {
    state.SkipWithError("the site could not be drawn");
    return;
  }
  historyMs = 0;  // the first drawing read every day: only the redraws count
  int32_t bump = 0;
  size_t written = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error);
      const std::string date = Date(kDays - 1);
      char at[32];
      std::snprintf(at, sizeof at, " 23:%02d:00", 31 + bump % 28);
      bump += 3;
      if (!archive ||
          !archive->Record(madeup::Count(date, date + at, 1, kNames, kGroups, kDays - 1, bump),
                           nullptr, &error)) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
    state.ResumeTiming();
    if (!(watching ? redraw() : DrawSite(path, dir / "site", &update, nullptr))) {
      state.SkipWithError("the site could not be redrawn");
      return;
    }
    written += update.written;
    bytes += update.bytesWritten;
  }
  state.counters["pages"] = static_cast<double>(update.pages);
  // Of the time, reading the archive into the history.
  {
    const auto start = std::chrono::steady_clock::now();
    const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRead, &error);
    SeasonHistory history;
    if (archive) BuildSeasonHistory(*archive, {}, &history, &error);
    state.counters["readMs"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  if (watching) {
    state.counters["historyMs"] = historyMs / static_cast<double>(state.iterations());
  }
  state.counters["pagesWritten"] =
      static_cast<double>(written) / static_cast<double>(state.iterations());
  state.counters["KiBWritten"] =
      static_cast<double>(bytes) / 1024.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RedrawAfterOneNewCount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
