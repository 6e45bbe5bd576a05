// The review of vote patterns: what it finds over 20 simulated days with
// planted patterns, rings and honest lookalikes (goals: 97 % or more of the
// planted votes at suspicious or high and 90 % of each kind's, 0.2 % or less
// of the honest valid votes there, no lookalike cluster at suspicious); what
// it costs on a day of 50 vote threads of 1000 posts beside the count and the
// audit page alone (goal: the three together within 1.3 times the two); and
// the memory it takes per post.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "report/audit_page.h"
#include "review/cleaned_count.h"
#include "review/review_day.h"
#include "review/signals.h"
#include "review/vote_clusters.h"
#include "review/vote_review.h"
#include "tests/e2e/review_figures.h"
#include "tests/e2e/sim_day_cache.h"
#include "tools/board-sim/day_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

// The 50-thread day, with the patterns planted.
const SimDayCache& BigDay() {
  static const SimDayCache day = [] {
    boardsim::GeneratorOptions generator;
    generator.seed = 50;
    generator.date = {2006, 7, 1};
    generator.voteThreads = 50;
    generator.postsPerThread = 1000;
    generator.patterns = true;
    return CacheOfSimDay(boardsim::GenerateDay(generator), 8, true);
  }();
  return day;
}

struct Sink {
  Sink() : file(std::fopen("/dev/null", "w")) {}
  ~Sink() { std::fclose(file); }
  std::FILE* file;
};

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One iteration: the count with its verdicts and the audit page, then the
// same with the review and its section; the counters are the averages.
void BM_ReviewBesideCountAndAudit(benchmark::State& state) {
  const SimDayCache& day = BigDay();
  Sink sink;
  double plain = 0, reviewed = 0, review = 0;
  size_t clusters = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    {
      TallyResult result;
      VoteAudit audit;
      day.cache.Tally(result, day.options, LocalTimeNow, &audit);
      const CountReport report{day.cache, day.options, result, audit, "http://127.0.0.1:8606"};
      benchmark::DoNotOptimize(WriteAuditPage(sink.file, report));
    }
    plain += MillisecondsSince(start);
    start = Clock::now();
    {
      TallyResult result;
      VoteAudit audit;
      day.cache.Tally(result, day.options, LocalTimeNow, &audit);
      const Clock::time_point reviewStart = Clock::now();
      const VoteReview found = ReviewVotes(day.cache, day.options, result, audit, {});
      review += MillisecondsSince(reviewStart);
      clusters = found.clusters.size();
      const CountReport report{day.cache, day.options, result, audit, "http://127.0.0.1:8606",
                               &found};
      benchmark::DoNotOptimize(WriteAuditPage(sink.file, report));
    }
    reviewed += MillisecondsSince(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["count_audit_ms"] = plain / n;
  state.counters["with_review_ms"] = reviewed / n;
  state.counters["review_ms"] = review / n;
  state.counters["ratio"] = reviewed / plain;
  state.counters["goal_ratio"] = 1.3;
  state.counters["clusters"] = static_cast<double>(clusters);
}
BENCHMARK(BM_ReviewBesideCountAndAudit)->Unit(benchmark::kMillisecond)->MinTime(3);

// Where the review's time goes, step by step, on the same day: the table
// of the valid votes, each signal, the clusters and the cleaned count (in
// milliseconds per review, one counter each).
void BM_ReviewSteps(benchmark::State& state) {
  const SimDayCache& day = BigDay();
  TallyResult result;
  VoteAudit audit;
  day.cache.Tally(result, day.options, LocalTimeNow, &audit);
  size_t votes = 0, ballotCount = 0, names = 0, sets = 0;
  double table = 0, identity = 0, ballots = 0, clockwork = 0, shapes = 0, together = 0, bursts = 0,
         clusters = 0, cleaned = 0;
  const auto timed = [](double& sum, auto&& step) {
    const Clock::time_point start = Clock::now();
    auto value = step();
    sum += MillisecondsSince(start);
    return value;
  };
  for (auto _ : state) {
    const review::ReviewDay reviewDay =
        timed(table, [&] { return review::ReadReviewDay(day.cache, audit); });
    votes = reviewDay.votes.size();
    ballotCount = reviewDay.ballots.size();
    names = reviewDay.names.size();
    sets = reviewDay.sets.size();
    std::vector<review::SignalGroup> groups;
    const auto add = [&](std::vector<review::SignalGroup> found) {
      std::move(found.begin(), found.end(), std::back_inserter(groups));
    };
    add(timed(identity, [&] { return review::FindOneIdentity(reviewDay); }));
    add(timed(ballots, [&] { return review::FindSameBallots(reviewDay); }));
    add(timed(clockwork, [&] { return review::FindClockwork(reviewDay); }));
    add(timed(shapes, [&] { return review::FindCodeShapes(reviewDay); }));
    add(timed(together, [&] { return review::FindNamesTogether(reviewDay); }));
    std::vector<bool> explained(reviewDay.votes.size(), false);
    for (const review::SignalGroup& group : groups) {
      if (group.strength < kSuspiciousStrength) continue;
      for (const uint32_t vote : group.votes) explained[vote] = true;
    }
    add(timed(bursts, [&] { return review::FindBursts(reviewDay, explained); }));
    const std::vector<ReviewCluster> joined =
        timed(clusters, [&] { return review::JoinClusters(reviewDay, std::move(groups), {}); });
    std::vector<uint32_t> removed;
    for (const ReviewCluster& cluster : joined) {
      if (cluster.level < ReviewLevel::kSuspicious) continue;
      removed.insert(removed.end(), cluster.votes.begin(), cluster.votes.end());
    }
    benchmark::DoNotOptimize(
        timed(cleaned, [&] { return review::CleanCount(reviewDay, result, std::move(removed)); }));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["votes"] = static_cast<double>(votes);
  state.counters["ballots"] = static_cast<double>(ballotCount);
  state.counters["names"] = static_cast<double>(names);
  state.counters["sets"] = static_cast<double>(sets);
  state.counters["table_ms"] = table / n;
  state.counters["identity_ms"] = identity / n;
  state.counters["same_ballot_ms"] = ballots / n;
  state.counters["clockwork_ms"] = clockwork / n;
  state.counters["code_shape_ms"] = shapes / n;
  state.counters["together_ms"] = together / n;
  state.counters["burst_ms"] = bursts / n;
  state.counters["clusters_ms"] = clusters / n;
  state.counters["cleaned_ms"] = cleaned / n;
}
BENCHMARK(BM_ReviewSteps)->Unit(benchmark::kMillisecond)->MinTime(2);

// Bytes a post costs for the review: the poster's features the cache keeps
// beside each post (measured on the heap: the same cache with and without
// them), and the review's own table while it runs, per valid vote.
void BM_MemoryPerPost(benchmark::State& state) {
  const SimDayCache& day = BigDay();
  size_t posts = 0;
  for (const ThreadRecord& thread : day.cache.threads) posts += thread.posts.size();
  double cacheBytes = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    ThreadCache copy = day.cache;
    const size_t with = mallinfo2().uordblks;
    for (ThreadRecord& thread : copy.threads) {
      std::vector<PosterFeatures>().swap(thread.posters);
    }
    const size_t without = mallinfo2().uordblks;
    cacheBytes =
        static_cast<double>((with - before) - (without - before)) / static_cast<double>(posts);
    benchmark::DoNotOptimize(copy.threads.data());
  }
  state.counters["posts"] = static_cast<double>(posts);
  state.counters["features_bytes_per_post"] = cacheBytes;
  state.counters["review_table_bytes_per_vote"] =
      static_cast<double>(sizeof(review::ReviewVote) + 2 * sizeof(uint32_t));
}
BENCHMARK(BM_MemoryPerPost)->Iterations(1)->Unit(benchmark::kMillisecond);

// The figures over 20 simulated days (2006/07/01, eight names per vote with
// the day's list, every pattern and ring planted). The day is as large as
// the decoy ring needs: its 78 votes then raise the board's traffic by 8 to
// 11 %, as on the board where it was seen, and chatter dresses it up to that.
constexpr int kRingDayThreads = 16;
constexpr int kRingDayPosts = 900;
void BM_FiguresOverTwentySeeds(benchmark::State& state) {
  ReviewFigures all;
  for (auto _ : state) {
    all = {};
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      all.Add(ReviewSimDay(seed, kRingDayThreads, kRingDayPosts, true));
    }
  }
  state.counters["planted_votes"] = static_cast<double>(all.plantedVotes);
  state.counters["planted_caught_pct"] =
      100.0 * static_cast<double>(all.plantedCaught) / static_cast<double>(all.plantedVotes);
  state.counters["honest_votes"] = static_cast<double>(all.honestVotes);
  state.counters["honest_flagged_pct"] =
      100.0 * static_cast<double>(all.honestFlagged) / static_cast<double>(all.honestVotes);
  state.counters["lookalikes"] = static_cast<double>(all.lookalikes);
  state.counters["lookalikes_at_high"] = static_cast<double>(all.lookalikesAtHigh);
  state.counters["lookalikes_at_suspicious"] = static_cast<double>(all.lookalikesAtSuspicious);
  std::string kinds;
  for (const auto& [kind, counts] : all.byKind) {
    kinds += kind + " " + std::to_string(counts.first) + "/" + std::to_string(counts.second) + " ";
  }
  kinds += "lookalikes at suspicious:";
  for (const std::string& kind : all.lookalikesSuspicious) kinds += " " + kind;
  state.SetLabel(kinds);
}
BENCHMARK(BM_FiguresOverTwentySeeds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
