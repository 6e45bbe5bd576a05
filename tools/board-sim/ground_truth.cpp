/*
 * Works out what a correct count of a simulated day must yield, from the codes and names recorded
 * in the posts rather than from page text. DeriveTruth picks the threads that are read, orders
 * them by last vote, then judges their posts one by one against a set of codes seen so far. Thread
 * order therefore matters: it decides which copy of a repeated code is judged on its merits.
 * TruthToJson then writes the totals, the votes by name and the patterns.
 */
#include "tools/board-sim/ground_truth.h"

#include <optional>
#include <set>
#include <utility>

#include "tools/board-sim/board_order.h"

namespace boardsim {

namespace {

constexpr DayTime kWindowOpen = At(1, 0, 0);
constexpr DayTime kWindowLastMinute = At(23, 0, 0);

bool InVotingWindow(DayTime t) {
  // The whole last minute belongs to the window: 23:00:59 is inside and 23:01:00 is outside.
  return kWindowOpen <= t && t < kWindowLastMinute + 60;
}

std::optional<DayTime> LastVoteTime(const SimThread& thread) {
  // Posts are in time order, so the first coded post from the back is the last vote. Later posts
  // without a code don't move the time.
  for (auto it = thread.posts.rbegin(); it != thread.posts.rend(); ++it) {
    if (it->codeKey) return it->time;
  }
  return std::nullopt;
}

// The vote threads the counter reads, in index order.
std::vector<size_t> ThreadsRead(const SimDay& day) {
  std::vector<size_t> read;
  for (const size_t t : IndexOrder(day, kWholeDay)) {
    if (!day.threads[t].voteTitle) continue;
    read.push_back(t);
    const auto last = LastVoteTime(day.threads[t]);
    // The thread that ends the walk has already been added, and CountingOrder drops it later. A
    // thread without any vote doesn't end the walk.
    if (last && *last < kWindowOpen) break;
  }
  return read;
}

// The counted threads, sorted by their last vote's time with the counter's
// exchange sort (equal times keep the order in which they were read).
std::vector<size_t> CountingOrder(const SimDay& day, const std::vector<size_t>& read) {
  std::vector<std::pair<DayTime, size_t>> order;
  for (const size_t t : read) {
    if (const auto last = LastVoteTime(day.threads[t])) order.emplace_back(*last, t);
  }
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = i + 1; j < order.size(); ++j) {
      if (order[j].first < order[i].first) std::swap(order[i], order[j]);
    }
  }
  std::vector<size_t> counted;
  for (const auto& [last, t] : order) {
    if (last >= kWindowOpen) counted.push_back(t);
  }
  return counted;
}

// Applies the limit on names per vote, either to the vote as a whole or to each list group
// separately.
class NameLimit {
 public:
  NameLimit(const SimDay& day, CountConfig config) : config_(config) {
    for (const SimGroup& group : day.groups) {
      if (group.listTexts.empty()) continue;
      std::set<std::string> names;
      // The markers are added so that list texts compare equal to the stored names in
      // SimPost::names.
      for (const std::string& text : group.listTexts) names.insert("<<" + text + ">>");
      groups_.push_back(std::move(names));
    }
  }

  bool Allows(const std::vector<std::string>& names) const {
    if (!config_.nameListApplies) {
      return static_cast<long>(names.size()) <= static_cast<long>(config_.maxNamesPerVote);
    }
    for (const auto& group : groups_) {
      // With a limit of 1, two names from one group fail, while one name from each of two groups
      // passes. Names found in no group are not counted against the limit.
      long inGroup = 0;
      for (const std::string& name : names) inGroup += group.count(name) ? 1 : 0;
      if (inGroup > config_.maxNamesPerVote) return false;
    }
    return true;
  }

 private:
  CountConfig config_;
  std::vector<std::set<std::string>> groups_;
};

}  // namespace

int DefaultMaxNamesPerVote(CivilDate date) {
  // Only the month matters: July gives 8, August through December give 1, and January gives 8
  // again.
  return date.month > 7 ? 1 : 8;
}

Truth DeriveTruth(const SimDay& day, CountConfig config) {
  Truth truth;
  truth.date = day.date;
  truth.config = config;
  for (const SimThread& thread : day.threads) {
    // Posts start as not counted, and the loop below overwrites this only in counted threads. The
    // rows keep the indexes of day.threads and its posts.
    truth.verdicts.emplace_back(thread.posts.size(), Verdict::kNotCounted);
  }
  truth.countedThreads = CountingOrder(day, ThreadsRead(day));
  const NameLimit limit(day, config);
  std::set<std::string> seenCodes;
  for (const size_t t : truth.countedThreads) {
    const SimThread& thread = day.threads[t];
    for (size_t p = 0; p < thread.posts.size(); ++p) {
      const SimPost& post = thread.posts[p];
      Verdict& verdict = truth.verdicts[t][p];
      if (!post.codeKey) {
        verdict = Verdict::kNotVote;
        continue;
      }
      ++truth.totalVotes;
      // The code is recorded before time and names are checked, so a rejected vote still uses it
      // up: a code posted at 00:59:50 and again at 01:00:05 gives an invalid time, then a repeated
      // code. The order of these branches also puts each vote in exactly one counter, so the four
      // add up to totalVotes.
      if (!seenCodes.insert(*post.codeKey).second) {
        verdict = Verdict::kRepeatedCode;
        ++truth.repeatedCodeVotes;
      } else if (!InVotingWindow(post.time)) {
        verdict = Verdict::kInvalidTime;
        ++truth.invalidTimeVotes;
      } else if (!limit.Allows(post.names)) {
        verdict = Verdict::kTooManyNames;
        ++truth.tooManyNamesVotes;
      } else {
        verdict = Verdict::kValid;
        ++truth.validVotes;
        // A valid vote adds one to each name it holds, so these counts can sum to more than
        // validVotes.
        for (const std::string& name : post.names) ++truth.votesByName[name];
      }
    }
  }
  for (const PatternPlant& plant : day.patterns) {
    Truth::Pattern pattern{plant.kind, plant.planted, {}};
    for (const PatternPlant::Post& at : plant.posts) {
      // Posts are indexed from 0 in SimDay but numbered from 1 here.
      pattern.posts.push_back({day.threads[at.thread].key, at.post + 1});
    }
    truth.patterns.push_back(std::move(pattern));
  }
  return truth;
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0x83 would be negative and index outside the digits; as
    // unsigned it gives "83".
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

nlohmann::ordered_json TruthToJson(const Truth& truth) {
  nlohmann::ordered_json json;
  json["date"] = FormatDate(truth.date);
  json["maxNamesPerVote"] = truth.config.maxNamesPerVote;
  json["nameListApplies"] = truth.config.nameListApplies;
  json["totalVotes"] = truth.totalVotes;
  json["invalidTimeVotes"] = truth.invalidTimeVotes;
  json["repeatedCodeVotes"] = truth.repeatedCodeVotes;
  json["tooManyNamesVotes"] = truth.tooManyNamesVotes;
  json["validVotes"] = truth.validVotes;
  // Starting from an explicit object makes a day without valid votes print {} instead of null.
  nlohmann::ordered_json byName = nlohmann::ordered_json::object();
  // Names are Shift_JIS bytes, and the JSON library throws when it dumps strings that aren't valid
  // UTF-8, so the keys are written in hex.
  for (const auto& [name, votes] : truth.votesByName) byName[HexOf(name)] = votes;
  json["votesByName"] = std::move(byName);
  // The "patterns" key is left out entirely when there are none, so a reader must not rely on it.
  if (truth.patterns.empty()) return json;
  nlohmann::ordered_json patterns = nlohmann::ordered_json::array();
  for (const Truth::Pattern& pattern : truth.patterns) {
    nlohmann::ordered_json posts = nlohmann::ordered_json::array();
    for (const Truth::PatternPost& post : pattern.posts) {
      posts.push_back({{"thread", post.thread}, {"post", post.post}});
    }
    patterns.push_back(
        {{"kind", pattern.kind}, {"planted", pattern.planted}, {"posts", std::move(posts)}});
  }
  json["patterns"] = std::move(patterns);
  return json;
}

}  // namespace boardsim
