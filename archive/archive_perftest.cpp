// What the season archive costs: recording one count of 2 000 names (each
// commit synced to disk), and drawing the site of a season of 100 days of
// 2 000 names each (the same names every day: the densest table), with the
// largest page, the archive's size per day and the peak memory of both.
// Peak memory is measured in a child process that does only that work.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/season_archive.h"
#include "archive/season_history.h"
#include "archive/season_site.h"
#include "files/output_file.h"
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

// Reads the archive, builds the history and writes every page to dir;
// the largest page's size in *largest.
bool DrawSite(const std::string& archivePath, const fs::path& dir, size_t* pages, size_t* largest) {
  std::string error;
  const auto archive = SeasonArchive::Open(archivePath, SeasonArchive::Mode::kRead, &error);
  SeasonHistory history;
  if (!archive || !BuildSeasonHistory(*archive, {}, &history, &error)) return false;
  fs::create_directories(dir / "names");
  *pages = 0;
  *largest = 0;
  return DrawSeasonSite(history, [&](const std::string& path, const std::string& html) {
    ++*pages;
    *largest = std::max(*largest, html.size());
    return WriteOutputFile((dir / path).string(),
                           [&](std::FILE* out) {
                             return std::fwrite(html.data(), 1, html.size(), out) == html.size();
                           },
                           &error);
  });
}

void BM_DrawSeasonOf100DaysOf2000Names(benchmark::State& state) {
  const std::string& path = SeasonArchivePath();
  TestDirectory site("archive-perf-site");
  size_t pages = 0, largest = 0;
  for (auto _ : state) {
    if (!DrawSite(path, site.path(), &pages, &largest)) {
      state.SkipWithError("the site could not be drawn");
      return;
    }
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["largestPageKiB"] = static_cast<double>(largest) / 1024.0;
  state.counters["archiveKiBPerDay"] = static_cast<double>(fs::file_size(path)) / 1024.0 / kDays;
  state.counters["peakKiB"] = static_cast<double>(ChildPeakKiB([&] {
    TestDirectory childSite("archive-perf-site-child");
    size_t childPages = 0, childLargest = 0;
    DrawSite(path, childSite.path(), &childPages, &childLargest);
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

}  // namespace

BENCHMARK_MAIN();
