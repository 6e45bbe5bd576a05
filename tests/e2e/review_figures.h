// The review of a simulated day with planted patterns, held against the
// simulator's own list of what it planted: which planted votes the review
// puts at suspicious or high, which honest valid votes it does, and whether
// an honest lookalike lands at high.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "review/vote_review.h"
#include "tests/e2e/sim_day_cache.h"
#include "tools/board-sim/day_generator.h"

inline constexpr const char* kRingDecoys = "ring-decoys";

struct ReviewFigures {
  size_t plantedVotes = 0;  // valid votes of planted patterns
  size_t plantedCaught = 0;
  size_t honestVotes = 0;  // every other valid vote, lookalikes' included
  size_t honestFlagged = 0;
  size_t lookalikes = 0;
  // Clusters at high (at suspicious or high) whose votes are mostly one honest
  // lookalike's posts.
  size_t lookalikesAtHigh = 0;
  size_t lookalikesAtSuspicious = 0;
  size_t lookalikePosts = 0;
  size_t lookalikePostsAtHigh = 0;  // posts of lookalikes in a cluster at high
  std::map<std::string, std::pair<size_t, size_t>> byKind;  // kind: caught, planted
  std::vector<std::string> lookalikesHigh;                  // their kinds, for the record
  std::vector<std::string> lookalikesSuspicious;            // the kinds at suspicious or high

  void Add(const ReviewFigures& other) {
    plantedVotes += other.plantedVotes;
    plantedCaught += other.plantedCaught;
    honestVotes += other.honestVotes;
    honestFlagged += other.honestFlagged;
    lookalikes += other.lookalikes;
    lookalikesAtHigh += other.lookalikesAtHigh;
    lookalikesAtSuspicious += other.lookalikesAtSuspicious;
    lookalikePosts += other.lookalikePosts;
    lookalikePostsAtHigh += other.lookalikePostsAtHigh;
    for (const auto& [kind, counts] : other.byKind) {
      byKind[kind].first += counts.first;
      byKind[kind].second += counts.second;
    }
    lookalikesHigh.insert(lookalikesHigh.end(), other.lookalikesHigh.begin(),
                          other.lookalikesHigh.end());
    lookalikesSuspicious.insert(lookalikesSuspicious.end(), other.lookalikesSuspicious.begin(),
                                other.lookalikesSuspicious.end());
  }
};

// The day of seed on 2006/07/01 (eight names per vote, the day's list) with
// its patterns (and with rings, the rings and the broadcast moment), counted
// and reviewed as velmora-count does. Only the valid votes of a pattern count
// for it: the chatter some patterns hold is never a vote.
inline ReviewFigures ReviewSimDay(uint64_t seed, int voteThreads = 6, int postsPerThread = 300,
                                  bool rings = false) {
  boardsim::GeneratorOptions generator;
  generator.seed = seed;
  generator.date = {2006, 7, 1};
  generator.voteThreads = voteThreads;
  generator.postsPerThread = postsPerThread;
  generator.patterns = true;
  generator.rings = rings;
  const boardsim::SimDay day = boardsim::GenerateDay(generator);
  const SimDayCache d = CacheOfSimDay(day, 8, true);
  TallyResult result;
  VoteAudit audit;
  d.cache.Tally(result, d.options, LocalTimeNow, &audit);
  const VoteReview review = ReviewVotes(d.cache, d.options, result, audit, {});

  // The level of each (sim thread, post) that a cluster holds.
  std::map<std::pair<size_t, size_t>, ReviewLevel> levelOf;
  struct Flagged {
    ReviewLevel level;
    std::vector<std::pair<size_t, size_t>> posts;
  };
  std::vector<Flagged> flaggedClusters;  // at suspicious and high
  for (const ReviewCluster& cluster : review.clusters) {
    if (cluster.level >= ReviewLevel::kSuspicious) flaggedClusters.push_back({cluster.level, {}});
    for (const uint32_t v : cluster.votes) {
      const PostVerdict& verdict = audit.Posts()[v];
      const int32_t number = d.cache.threads[verdict.thread].posts[verdict.post].number;
      const std::pair<size_t, size_t> at{d.simThreadOf[verdict.thread],
                                         static_cast<size_t>(number - 1)};
      const auto [found, added] = levelOf.emplace(at, cluster.level);
      if (!added) found->second = std::max(found->second, cluster.level);
      if (cluster.level >= ReviewLevel::kSuspicious) flaggedClusters.back().posts.push_back(at);
    }
  }
  const auto flagged = [&](std::pair<size_t, size_t> at) {
    const auto found = levelOf.find(at);
    return found != levelOf.end() && found->second >= ReviewLevel::kSuspicious;
  };
  std::set<std::pair<size_t, size_t>> valid;
  for (const PostVerdict& v : audit.Posts()) {
    if (v.verdict != VoteVerdict::kValid) continue;
    const int32_t number = d.cache.threads[v.thread].posts[v.post].number;
    valid.insert({d.simThreadOf[v.thread], static_cast<size_t>(number - 1)});
  }
  ReviewFigures figures;
  std::set<std::pair<size_t, size_t>> planted, decoys;
  for (const boardsim::PatternPlant& pattern : day.patterns) {
    if (!pattern.planted) {
      ++figures.lookalikes;
      std::set<std::pair<size_t, size_t>> posts;
      for (const auto& post : pattern.posts) {
        if (!valid.count({post.thread, post.post})) continue;
        posts.insert({post.thread, post.post});
        const auto found = levelOf.find({post.thread, post.post});
        ++figures.lookalikePosts;
        figures.lookalikePostsAtHigh +=
            found != levelOf.end() && found->second == ReviewLevel::kHigh;
      }
      for (const Flagged& cluster : flaggedClusters) {
        const size_t mine =
            static_cast<size_t>(std::count_if(cluster.posts.begin(), cluster.posts.end(),
                                              [&](const auto& at) { return posts.count(at) > 0; }));
        if (2 * mine <= cluster.posts.size()) continue;
        ++figures.lookalikesAtSuspicious;
        figures.lookalikesSuspicious.push_back(pattern.kind);
        for (const ReviewCluster& c : review.clusters)
          if (c.level >= ReviewLevel::kSuspicious)
            for (const auto& s : c.signals)
              fprintf(stderr, "seed %d %s %.2f %s\n", (int)seed, c.id.c_str(), s.strength,
                      s.evidence.c_str());
        if (cluster.level == ReviewLevel::kHigh) {
          ++figures.lookalikesAtHigh;
          figures.lookalikesHigh.push_back(pattern.kind);
        }
      }
      continue;
    }
    for (const auto& post : pattern.posts) {
      if (!valid.count({post.thread, post.post})) continue;
      // A ring's decoys are votes for names it does not push, as many as
      // honest fans give a popular name: they have a figure of their own
      // and take no part in the planted or the honest votes.
      (pattern.kind == kRingDecoys ? decoys : planted).insert({post.thread, post.post});
      auto& [caught, all] = figures.byKind[pattern.kind];
      ++all;
      caught += flagged({post.thread, post.post});
    }
  }
  for (const PostVerdict& v : audit.Posts()) {
    if (v.verdict != VoteVerdict::kValid) continue;
    const int32_t number = d.cache.threads[v.thread].posts[v.post].number;
    const std::pair<size_t, size_t> at{d.simThreadOf[v.thread], static_cast<size_t>(number - 1)};
    if (decoys.count(at)) continue;
    if (planted.count(at)) {
      ++figures.plantedVotes;
      figures.plantedCaught += flagged(at);
    } else {
      ++figures.honestVotes;
      figures.honestFlagged += flagged(at);
    }
  }
  return figures;
}
