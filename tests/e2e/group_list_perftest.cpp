// velmora-count's peak memory and time for a day whose name list has 100 000
// names, beside a normal day's votes: 10 threads of 100 posts, each post voting
// for one listed name. The list comes as 100 000 one-name groups and, for
// comparison, as the same names in a single group: group membership should
// cost memory by the names listed, not by names times groups. Each with the
// ranklist alone and with every output (audit page, JSON and CSV besides).
//
// VELMORA_COUNT in the environment runs another build of the program (a build
// from before a change, to compare).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback_server.h"

using namespace std::chrono_literals;

namespace {

constexpr int kNames = 100'000;
constexpr int kThreads = 10;
constexpr int kPostsPerThread = 100;
constexpr const char* kColon = "\x81\x46";
constexpr const char* kAt = "\x81\x97";
constexpr const char* kSaturday = "(\x93\x79) ";

std::string NameText(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "chara%06d%swork%03d", n, kAt, n % 700);
  return text;
}

// The name list page: the names spread evenly over the groups, each group a
// title line followed by its names.
std::string NameListPage(int groups) {
  const auto groupOf = [groups](int n) { return static_cast<long>(n) * groups / kNames; };
  std::string page = "<html><body>\n";
  for (int n = 0; n < kNames; ++n) {
    if (n == 0 || groupOf(n) != groupOf(n - 1))
      page += "<B>Group " + std::to_string(groupOf(n)) + "</B><br>\n";
    page += "&lt;&lt;" + NameText(n) + "&gt;&gt;<br>\n";
  }
  return page + "</body></html>\n";
}

// Thread t's posts vote for names spread over the whole list, one name a
// post, each with its own code, all inside the voting window.
std::string ThreadPage(int thread) {
  std::string page = "<html><dl>\n";
  for (int post = 0; post < kPostsPerThread; ++post) {
    const int vote = thread * kPostsPerThread + post;
    const int name = static_cast<int>(static_cast<long>(vote) * 7919 % kNames);
    const int second = vote * 61 % (20 * 3600);
    char line[256];
    std::snprintf(line, sizeof line,
                  "<dt>%d %sname%s2006/07/01%s%02d:%02d:%02d ID:x<dd> [[%08d-%07d]] "
                  "&lt;&lt;%s&gt;&gt;<br>\n",
                  post + 1, kColon, kColon, kSaturday, 2 + second / 3600, second / 60 % 60,
                  second % 60, vote, thread, NameText(name).c_str());
    page += line;
  }
  return page + "</dl></html>\n";
}

std::string IndexPage() {
  std::string page = "<html><body>\n";
  for (int t = 0; t < kThreads; ++t) {
    page += "<a href=\"11517" + std::to_string(81000 + t) + "/l50\">" + std::to_string(t + 1) +
            ": Velmora2006\x93\x8A\x95\x5B\x83\x58\x83\x8C (100)</a><br>\n";
  }
  return page + "</body></html>\n";
}

// everyOutput adds the audit page, the JSON and the CSV to the ranklist.
void MeasurePeakMemory(benchmark::State& state, bool everyOutput) {
  const int groups = static_cast<int>(state.range(0));
  const std::string nameList = NameListPage(groups);
  const std::string index = IndexPage();
  std::vector<std::string> threads;
  for (int t = 0; t < kThreads; ++t) threads.push_back(ThreadPage(t));

  LoopbackServer board;
  board.server().Get("/vote/subback.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(index, "text/html");
  });
  board.server().Get(R"(/test/read.cgi/vote/11517(\d+)/)",
                     [&](const httplib::Request& req, httplib::Response& res) {
                       const int t = std::stoi(req.matches[1].str()) - 81000;
                       if (t < 0 || t >= kThreads) {
                         res.status = 404;
                         return;
                       }
                       res.set_content(threads[t], "text/html");
                     });
  board.server().Get("/a06/p0701.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(nameList, "text/html");
  });
  board.Start();

  const char* other = std::getenv("VELMORA_COUNT");
  const std::string program = other != nullptr ? other : VELMORA_COUNT;
  const std::string output = (std::filesystem::temp_directory_path() /
                              ("velmora-groups-perftest-" + std::to_string(getpid())))
                                 .string();
  std::vector<std::string> args = {"--date",           "2006/07/01",   "--board",  board.Url(),
                                   "--name-list-site", board.Url("/"), "--output", output};
  const std::vector<std::string> explaining = {output + ".audit.html", output + ".json",
                                               output + ".csv"};
  if (everyOutput) {
    args.insert(args.end(),
                {"--audit", explaining[0], "--json", explaining[1], "--csv", explaining[2]});
  }
  long peakKiB = 0;
  int exitCode = -1;
  for (auto _ : state) {
    ChildProcess count(program, args);
    count.DiscardOutput();
    exitCode = count.Wait(600s);
    peakKiB = count.maxResidentKiB();
  }
  std::error_code ignored;
  const auto bytes = std::filesystem::file_size(output, ignored);
  std::filesystem::remove(output, ignored);
  for (const std::string& path : explaining) std::filesystem::remove(path, ignored);
  if (exitCode != 0) state.SkipWithError("velmora-count did not exit 0");
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["goal_MiB"] = 64;
  state.counters["ranklist_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_VelmoraCountPeakMemoryFor100000ListedNames(benchmark::State& state) {
  MeasurePeakMemory(state, false);
}

void BM_VelmoraCountPeakMemoryFor100000ListedNamesWithEveryOutput(benchmark::State& state) {
  MeasurePeakMemory(state, true);
}

}  // namespace

BENCHMARK(BM_VelmoraCountPeakMemoryFor100000ListedNames)
    ->ArgName("groups")
    ->Arg(1)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_VelmoraCountPeakMemoryFor100000ListedNamesWithEveryOutput)
    ->ArgName("groups")
    ->Arg(1)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
