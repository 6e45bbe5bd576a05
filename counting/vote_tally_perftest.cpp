// Posts per second of the count over a day of 10 000 to 1 000 000 posts for
// 1 000 names: threads of 1 000 posts, 20-byte codes mostly unique with some
// repeats, 1 to 3 names a vote, and the day's list of 8 groups applying with
// the limit of 1 name per group.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "counting/records.h"
#include "tests/support/contest_options.h"
#include "tests/support/fixed_clock.h"

namespace {

constexpr int kNames = 1000;
constexpr int kGroups = 8;
constexpr int kPostsPerThread = 1000;

std::string Name(int index) {
  char text[40];
  std::snprintf(text, sizeof text, "<<chara%03d\x81\x97work%02d>>", index, index % 37);
  return text;
}

CounterOptions ContestOptions() {
  CounterOptions options = ContestOn(2006, 8, 5);
  options.maxNamesPerVote = 1;
  options.nameListLoaded = true;
  options.nameListMonth = 8;
  options.nameListDay = 5;
  options.groups.resize(kGroups);
  for (int i = 0; i < kNames; ++i) options.groups[i % kGroups].names.push_back(Name(i));
  return options;
}

class DayGenerator {
 public:
  explicit DayGenerator(uint32_t seed) : random_(seed) {}

  ThreadCache Day(int posts) {
    ThreadCache cache;
    for (int first = 0; first < posts; first += kPostsPerThread) {
      cache.threads.push_back(Thread(std::min(kPostsPerThread, posts - first), first));
    }
    std::shuffle(cache.threads.begin(), cache.threads.end(), random_);
    return cache;
  }

 private:
  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

  ThreadRecord Thread(int posts, int firstPost) {
    ThreadRecord thread;
    thread.loaded = true;
    for (int p = 0; p < posts; ++p) thread.posts.push_back(Post(firstPost + p));
    return thread;
  }

  // Posts come in day order: the n-th post of the day lies n/60 seconds after
  // 01:00, a few of them stamped outside the window.
  PostRecord Post(int ordinal) {
    PostRecord post;
    post.code = Code();
    const int names = 1 + Pick(3);
    while (static_cast<int>(post.names.size()) < names) {
      std::string name = Name(Pick(kNames));
      if (std::find(post.names.begin(), post.names.end(), name) == post.names.end()) {
        post.names.push_back(std::move(name));
      }
    }
    const int second = ordinal / 60;
    post.postTime = Pick(100) == 0
                        ? At(2006, 8, 5, 23, 30, 0)
                        : At(2006, 8, 5, 1 + second / 3600 % 22, second / 60 % 60, second % 60);
    return post;
  }

  // "[[xxxxxxxx-xxxxxxx]]"; about 3 in 100 repeat a recent code.
  std::string Code() {
    if (!recent_.empty() && Pick(100) < 3) return recent_[Pick(static_cast<int>(recent_.size()))];
    static constexpr char kDigits[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string code = "[[xxxxxxxx-xxxxxxx]]";
    for (size_t i = 2; i < 18; ++i) {
      if (code[i] != '-') code[i] = kDigits[Pick(62)];
    }
    if (recent_.size() < 256) {
      recent_.push_back(code);
    } else {
      recent_[Pick(256)] = code;
    }
    return code;
  }

  std::mt19937 random_;
  std::vector<std::string> recent_;
};

// The report command counts a snapshot, a copy of the live cache that the
// reloads built; the copy is what the benchmark counts as well.
const ThreadCache& DayOf(int posts) {
  static std::map<int, std::unique_ptr<ThreadCache>> days;
  std::unique_ptr<ThreadCache>& day = days[posts];
  if (!day) {
    const ThreadCache live = DayGenerator(42).Day(posts);
    day = std::make_unique<ThreadCache>();
    *day = live;
  }
  return *day;
}

void BM_Tally(benchmark::State& state) {
  const int posts = static_cast<int>(state.range(0));
  const ThreadCache& cache = DayOf(posts);
  const CounterOptions options = ContestOptions();
  TallyResult result;
  for (auto _ : state) {
    cache.Tally(result, options, LocalTimeNow);
    benchmark::DoNotOptimize(result.validVotes);
  }
  state.SetItemsProcessed(state.iterations() * posts);
  state.counters["valid"] = result.validVotes;
  state.counters["repeated"] = result.repeatedCodeVotes;
  state.counters["tooMany"] = result.tooManyNamesVotes;
  state.counters["invalidTime"] = result.invalidTimeVotes;
}

BENCHMARK(BM_Tally)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Many short threads: the cost of putting them in order. Each of the 100 000
// threads holds one post; their last posts spread over the day with many equal
// seconds, in shuffled cache order.
const ThreadCache& ManyThreads(int threads) {
  static std::map<int, std::unique_ptr<ThreadCache>> caches;
  std::unique_ptr<ThreadCache>& cache = caches[threads];
  if (!cache) {
    cache = std::make_unique<ThreadCache>();
    std::mt19937 random(7);
    for (int t = 0; t < threads; ++t) {
      ThreadRecord thread;
      thread.loaded = true;
      const int second = static_cast<int>(random() % (22 * 3600));
      char code[32];
      std::snprintf(code, sizeof code, "[[%08d-%07d]]", t, t);
      thread.posts.push_back({code,
                              {Name(t % kNames)},
                              At(2006, 8, 5, 1 + second / 3600, second / 60 % 60, second % 60)});
      cache->threads.push_back(std::move(thread));
    }
  }
  return *cache;
}

void BM_TallyManyThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const ThreadCache& cache = ManyThreads(threads);
  const CounterOptions options = ContestOptions();
  TallyResult result;
  for (auto _ : state) {
    cache.Tally(result, options, LocalTimeNow);
    benchmark::DoNotOptimize(result.validVotes);
  }
  state.SetItemsProcessed(state.iterations() * threads);
  state.counters["valid"] = result.validVotes;
}

BENCHMARK(BM_TallyManyThreads)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC0", 1);
  tzset();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
