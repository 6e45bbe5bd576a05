// A review of the valid votes of one count: patterns worth a second look, and
// a cleaned count beside the official one, never instead of it.
//
// A contest on an anonymous board can be gamed by one person with many codes
// or by a ring that posts one ballot; each such vote is valid by the rules. The
// review looks at what the valid votes show of their posters (board ID, trip,
// name field, body, time) for five signals: one identity on several codes, a
// burst of one name's votes, many copies of a rare ballot and body, a ballot at
// clockwork intervals, and codes of an odd shape. Votes that signals join form
// a cluster with a strength from 0 to 1 (signals that speak against a pattern,
// such as a shared network or a broadcast moment, taken off) and a level. A
// pattern is no proof: the official count stands, and the cleaned count only
// shows what the clusters at the cleaning level would change.
//
// ReviewVotes is a pure function of the count's verdicts, its cache's posts
// and poster features, and the settings; it does no I/O and changes nothing
// it reads.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "review/evidence_text.h"

enum class ReviewLevel : uint8_t { kWatch, kSuspicious, kHigh };

enum class SignalKind : uint8_t {
  kOneIdentity,
  kBurst,
  kSameBallot,
  kClockwork,
  kCodeShape,
  kTogether,
};

// The strength from which a cluster stands at a level.
inline constexpr double kWatchStrength = 0.25;
inline constexpr double kSuspiciousStrength = 0.5;
inline constexpr double kHighStrength = 0.75;

struct ReviewSignal {
  SignalKind kind = SignalKind::kOneIdentity;
  std::string key;       // what joins its votes, as a short ASCII name
  double strength = 0;   // 0..1, its counter-signal taken off
  std::string evidence;  // sentences for people in English, Shift_JIS bytes
  // The same sentences as our English forms with their values, for a page
  // that shows them in its own language (EnglishText(words) == evidence).
  review::EvidenceText words;
};

struct ReviewCluster {
  std::string id;  // short ASCII text from what joins it; its first signal's key
  // Every name --dismiss takes for it: its id, then its other signals' keys,
  // each once, in the order of its signals.
  std::vector<std::string> keys;
  ReviewLevel level = ReviewLevel::kWatch;
  double strength = 0;
  bool dismissed = false;             // organisers reviewed it and found it innocent
  std::vector<ReviewSignal> signals;  // strongest first
  // Indexes in the audit's Posts() of the cluster's votes, in time order.
  std::vector<uint32_t> votes;
};

// The official count with the votes of the clusters at the cleaning level (not
// dismissed) taken out: validVotes is the official one less removedVotes, the
// other four counters are the official ones, and votesByName counts the names
// of the valid votes that stay.
struct CleanedCount {
  int32_t removedVotes = 0;
  TallyResult result;
  std::vector<uint32_t> removed;  // indexes in the audit's Posts(), in counting order
};

struct VoteReview {
  ReviewLevel cleanLevel = ReviewLevel::kHigh;
  // Every cluster at watch or above: high first, then suspicious, then watch;
  // stronger first within a level, then by id.
  std::vector<ReviewCluster> clusters;
  CleanedCount cleaned;
};

struct ReviewSettings {
  ReviewLevel cleanLevel = ReviewLevel::kHigh;  // the cleaned count removes this level and above
  // Ids of clusters found innocent: such a cluster (one that any of its
  // signals' keys names) keeps its place and is never removed.
  std::set<std::string> dismissed;
};

// Reviews the valid votes of one count: cache and options as counted, result
// and audit as the count left them.
VoteReview ReviewVotes(const ThreadCache& cache, const CounterOptions& options,
                       const TallyResult& result, const VoteAudit& audit,
                       const ReviewSettings& settings);

std::string_view ReviewLevelName(ReviewLevel level);  // "watch", "suspicious", "high"
std::string_view SignalKindName(SignalKind kind);     // "one-identity", "burst", ...
// The level and signal kind that ReviewLevelName and SignalKindName name;
// false for a text that names none (and *level or *kind stays as it was).
bool ReviewLevelOfName(std::string_view name, ReviewLevel* level);
bool SignalKindOfName(std::string_view name, SignalKind* kind);
// The level a strength reaches; false when it stays below watch.
bool LevelOfStrength(double strength, ReviewLevel* level);
