// Time to write the ranklist of a day with many tied counts, with the name list
// in use (eight groups), to a file in a temporary directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "counting/rank_order.h"
#include "counting/records.h"
#include "tests/support/test_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 8;

struct Day {
  TallyResult result;
  CounterOptions options;
};

// Counts fall off steeply, so most names share their count with many others.
int32_t RealisticVotes(std::mt19937& random) {
  std::geometric_distribution<int32_t> tail(0.35);
  const int32_t votes = 1 + tail(random);
  return random() % 50 == 0 ? votes * 20 + static_cast<int32_t>(random() % 40) : votes;
}

// Most names are in one group, some in two, some in none.
Day MakeDay(int names) {
  std::mt19937 random(static_cast<unsigned>(names));
  Day day;
  day.options.nameListLoaded = true;
  day.options.useNameList = true;
  day.options.groups.resize(kGroups);
  for (int g = 0; g < kGroups; ++g) day.options.groups[g].title = "Group " + std::to_string(g);
  for (int n = 0; n < names; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "<<Name%05d\x81\x97Work%03d>>", n, n % 300);
    const unsigned pick = random() % 100;
    if (pick >= 5) day.options.groups[random() % kGroups].names.push_back(name);
    if (pick >= 95) day.options.groups[random() % kGroups].names.push_back(name);
    day.result.votesByName[name] = RealisticVotes(random);
  }
  day.result.totalVotes = names * 3;
  day.result.validVotes = names * 2;
  return day;
}

void BM_WriteHtml(benchmark::State& state) {
  const Day day = MakeDay(static_cast<int>(state.range(0)));
  const TestDirectory dir("ranklist-perf");
  const std::string path = (dir.path() / "ranklist.html").string();
  for (auto _ : state) {
    if (!day.result.WriteHtml(path, day.options)) {
      state.SkipWithError("cannot write the ranklist");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_WriteHtml)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::vector<int32_t> DayVotes(int names) {
  const Day day = MakeDay(names);
  std::vector<int32_t> votes;
  for (const auto& entry : day.result.votesByName) votes.push_back(entry.second);
  return votes;
}

void BM_RankOrder(benchmark::State& state) {
  const std::vector<int32_t> votes = DayVotes(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RankOrder(votes));
}
BENCHMARK(BM_RankOrder)->Arg(10000)->Unit(benchmark::kMillisecond);

// The quadratic exchange procedure itself, for comparison with RankOrder.
void BM_LiteralExchange(benchmark::State& state) {
  const std::vector<int32_t> votes = DayVotes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::size_t> order(votes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        if (votes[order[i]] < votes[order[j]]) std::swap(order[i], order[j]);
      }
    }
    benchmark::DoNotOptimize(order);
  }
}
BENCHMARK(BM_LiteralExchange)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
