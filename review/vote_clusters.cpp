/*
 * Merges overlapping signal groups into clusters and gives each a strength, a level and an id.
 * JoinClusters drops weak groups, counts the votes that pairs of groups share, and feeds the pairs
 * that overlap enough to a union-find, whose roots then stand for the clusters. Groups go by their
 * index in the filtered list, so the filter has to run first.
 */
#include "review/vote_clusters.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace review {

namespace {

// Unlike in the enum, where kBurst comes second, it comes last here, so a burst gives a cluster
// its id only when no other kind is in it.
int PriorityOf(SignalKind kind) {
  switch (kind) {
    case SignalKind::kOneIdentity:
      return 0;
    case SignalKind::kSameBallot:
      return 1;
    case SignalKind::kClockwork:
      return 2;
    case SignalKind::kCodeShape:
      return 3;
    case SignalKind::kTogether:
      return 4;
    case SignalKind::kBurst:
      return 5;
  }
  return 6;
}

class Joins {
 public:
  explicit Joins(size_t groups) : parent_(groups) {
    std::iota(parent_.begin(), parent_.end(), size_t{0});
  }
  // Points each node it passes at its grandparent, so later walks over the same path are shorter.
  size_t Root(size_t g) {
    while (parent_[g] != g) g = parent_[g] = parent_[parent_[g]];
    return g;
  }
  void Join(size_t a, size_t b) { parent_[Root(a)] = Root(b); }

 private:
  std::vector<size_t> parent_;
};

}  // namespace

std::vector<ReviewCluster> JoinClusters(const ReviewDay& day, std::vector<SignalGroup> groups,
                                        const std::set<std::string>& dismissed) {
  std::erase_if(groups, [](const SignalGroup& g) { return g.strength < kWeakestGroup; });
  std::vector<std::vector<uint32_t>> groupsOfVote(day.votes.size());
  for (uint32_t g = 0; g < groups.size(); ++g) {
    for (const uint32_t vote : groups[g].votes) groupsOfVote[vote].push_back(g);
  }
  std::map<std::pair<uint32_t, uint32_t>, size_t> shared;
  for (const std::vector<uint32_t>& of : groupsOfVote) {
    for (size_t i = 0; i < of.size(); ++i) {
      // Group numbers were appended in rising order, so the lower one comes first and a pair has a
      // single map key.
      for (size_t j = i + 1; j < of.size(); ++j) ++shared[{of[i], of[j]}];
    }
  }
  Joins joins(groups.size());
  for (const auto& [pair, count] : shared) {
    const size_t smaller =
        std::min(groups[pair.first].votes.size(), groups[pair.second].votes.size());
    // With 5 votes in the smaller group, 3 shared ones join the pair (6 >= 5) and 2 do not (4 <
    // 5). Joins chain: two groups with no vote in common can still meet in one cluster through a
    // third.
    if (2 * count >= smaller) joins.Join(pair.first, pair.second);
  }

  std::map<size_t, std::vector<size_t>> members;
  for (size_t g = 0; g < groups.size(); ++g) members[joins.Root(g)].push_back(g);
  std::vector<ReviewCluster> clusters;
  for (auto& [root, of] : members) {
    std::sort(of.begin(), of.end(), [&](size_t a, size_t b) {
      const SignalGroup& x = groups[a];
      const SignalGroup& y = groups[b];
      if (PriorityOf(x.kind) != PriorityOf(y.kind)) return PriorityOf(x.kind) < PriorityOf(y.kind);
      if (x.strength != y.strength) return x.strength > y.strength;
      return x.key < y.key;
    });
    double weakness = 1;
    std::vector<uint32_t> votes;
    for (const size_t g : of) {
      // Two signals of 0.5 leave 0.5 * 0.5 = 0.25, so their cluster gets 0.75 and stands at high.
      weakness *= 1 - groups[g].strength;
      votes.insert(votes.end(), groups[g].votes.begin(), groups[g].votes.end());
    }
    ReviewCluster cluster;
    cluster.strength = 1 - weakness;
    if (!LevelOfStrength(cluster.strength, &cluster.level)) continue;
    std::sort(votes.begin(), votes.end());
    votes.erase(std::unique(votes.begin(), votes.end()), votes.end());
    for (const uint32_t vote : votes) cluster.votes.push_back(day.votes[vote].verdict);
    for (const size_t g : of) {
      SignalGroup& group = groups[g];
      cluster.dismissed |= dismissed.count(group.key) > 0;
      // The text has to be made before the evidence is moved away. Each group has one root, so no
      // later cluster reads what is moved here.
      std::string english = EnglishText(group.evidence);
      cluster.signals.push_back({group.kind, std::move(group.key), group.strength,
                                 std::move(english), std::move(group.evidence)});
    }
    cluster.id = cluster.signals.front().key;
    for (const ReviewSignal& signal : cluster.signals) {
      if (std::find(cluster.keys.begin(), cluster.keys.end(), signal.key) == cluster.keys.end())
        cluster.keys.push_back(signal.key);
    }
    clusters.push_back(std::move(cluster));
  }
  std::sort(clusters.begin(), clusters.end(), [](const ReviewCluster& a, const ReviewCluster& b) {
    if (a.level != b.level) return a.level > b.level;
    if (a.strength != b.strength) return a.strength > b.strength;
    return a.id < b.id;
  });
  return clusters;
}

}  // namespace review
