#include "review/review_day.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "counting/text_hash.h"

namespace review {

namespace {

int32_t SecondOf(const PostRecord& post, const PosterFeatures* poster) {
  if (poster && poster->secondOfDay >= 0) return poster->secondOfDay;
  const SYSTEMTIME& t = post.postTime;
  return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

uint64_t BallotHash(const std::vector<std::string>& names) {
  uint64_t hash = 0x6A09E667F3BCC908ull;
  for (const std::string& name : names) hash = StableHash(name, hash);
  return hash;
}

// For grouping within one review only: fast, and seeded anew in every run.
struct QuickHash {
  tally::TextHash text;
  size_t operator()(std::string_view bytes) const { return text(bytes); }
  uint64_t operator()(const std::vector<std::string>& names) const {
    uint64_t hash = names.size();
    for (const std::string& name : names) hash = (hash ^ text(name)) * 0x9E3779B97F4A7C15ull;
    return hash;
  }
};

void CopyInside(const std::string& code, ReviewVote& vote) {
  std::string_view text = std::string_view(code).substr(std::min<size_t>(code.size(), 2));
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ']' && text[i + 1] == ']') {
      text = text.substr(0, i);
      break;
    }
  }
  vote.codeSize = static_cast<uint8_t>(std::min(text.size(), sizeof vote.code));
  std::copy_n(text.data(), vote.codeSize, vote.code);
}

// Ballots by the quick hash of their names: open addressing with linear
// probing, at most half full, so that a look-up mostly reads one slot. Two
// ballots of one day that hash alike are taken as one, which 64 bits make as
// good as never.
class BallotIndex {
 public:
  explicit BallotIndex(size_t votes)
      : slots_(tally::TableSizeFor(votes)), mask_(slots_.size() - 1) {}

  // The place of the ballot of hash, added as next when absent; *added tells.
  uint32_t Find(uint64_t hash, uint32_t next, bool* added) {
    hash |= 1;  // 0 marks a free slot
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.hash == hash) {
        *added = false;
        return slot.ballot;
      }
      if (slot.hash == 0) {
        slot = {hash, next};
        *added = true;
        return next;
      }
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t ballot = 0;
  };
  std::vector<Slot> slots_;
  size_t mask_;
};

// The posts lie scattered in memory, so their reads start ahead of their
// turn, as the count's do: a post's code and list of names 2 * kAhead
// verdicts ahead, its names' bytes kAhead verdicts ahead.
constexpr size_t kAhead = 8;

const PostRecord& PostOf(const ThreadCache& cache, const PostVerdict& v) {
  return cache.threads[v.thread].posts[v.post];
}

}  // namespace

uint64_t StableHash(std::string_view bytes, uint64_t seed) {
  uint64_t hash = 0xCBF29CE484222325ull ^ (seed * 0x9E3779B97F4A7C15ull);
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ull;
  return hash ^ (hash >> 32);
}

std::string Hex8(uint64_t hash) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash & 0xFFFFFFFFu));
  return text;
}

std::string ThreadKeyOf(const ThreadCache& cache, uint32_t thread) {
  std::string_view url = cache.threads[thread].url;
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  const size_t slash = url.rfind('/');
  std::string_view key = slash == std::string_view::npos ? url : url.substr(slash + 1);
  const bool plain =
      !key.empty() && key.size() <= 20 && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
  return plain ? std::string(key) : std::string("t") + std::to_string(thread + 1);
}

std::string PlaceOf(const ReviewDay& day, const ReviewVote& vote) {
  return ThreadKeyOf(*day.cache, vote.thread) + "-" + std::to_string(vote.post->number);
}

std::string ClockText(int32_t second) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600 % 100, second / 60 % 60,
                second % 60);
  return text;
}

std::string DurationText(int32_t seconds) {
  if (seconds < 120) return std::to_string(seconds) + " seconds";
  if (seconds < 7200) return std::to_string((seconds + 30) / 60) + " minutes";
  const int32_t minutes = (seconds + 30) / 60;
  return std::to_string(minutes / 60) + " hours " + std::to_string(minutes % 60) + " minutes";
}

std::string BallotText(const Ballot& ballot) {
  std::string text;
  for (const std::string& name : *ballot.names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text.empty() ? "no name" : text;
}

ReviewDay ReadReviewDay(const ThreadCache& cache, const VoteAudit& audit) {
  ReviewDay day;
  day.cache = &cache;
  const std::vector<PostVerdict>& verdicts = audit.Posts();
  const QuickHash quick;
  BallotIndex ballotOf(verdicts.size());
  std::unordered_map<std::string_view, uint32_t, const QuickHash&> nameOf(64, quick);
  day.votes.reserve(verdicts.size());
  for (uint32_t i = 0; i < verdicts.size(); ++i) {
    if (i + 2 * kAhead < verdicts.size()) {
      const PostRecord& far = PostOf(cache, verdicts[i + 2 * kAhead]);
      __builtin_prefetch(far.code.data());
      __builtin_prefetch(far.names.data());
    }
    if (i + kAhead < verdicts.size()) {
      for (const std::string& name : PostOf(cache, verdicts[i + kAhead]).names) {
        __builtin_prefetch(name.data());
      }
    }
    const PostVerdict& v = verdicts[i];
    if (v.verdict != VoteVerdict::kValid) continue;
    const ThreadRecord& thread = cache.threads[v.thread];
    ReviewVote vote;
    vote.verdict = i;
    vote.thread = v.thread;
    vote.post = &thread.posts[v.post];
    vote.poster = thread.PosterOf(v.post);
    vote.second = SecondOf(*vote.post, vote.poster);
    CopyInside(vote.post->code, vote);
    bool added = false;
    vote.ballot =
        ballotOf.Find(quick(vote.post->names), static_cast<uint32_t>(day.ballots.size()), &added);
    if (added) day.ballots.push_back({&vote.post->names, 0, 0, {}});
    ++day.ballots[vote.ballot].votes;
    day.votes.push_back(vote);
  }
  // By time of day, then in counting order: sorted as keys of 8 bytes.
  std::vector<uint64_t> order;
  order.reserve(day.votes.size());
  for (uint32_t i = 0; i < day.votes.size(); ++i) {
    order.push_back(static_cast<uint64_t>(static_cast<uint32_t>(day.votes[i].second)) << 32 | i);
  }
  std::sort(order.begin(), order.end());
  std::vector<ReviewVote> sorted;
  sorted.reserve(day.votes.size());
  for (const uint64_t key : order) sorted.push_back(day.votes[static_cast<uint32_t>(key)]);
  day.votes = std::move(sorted);
  // Names by ballot, so that the votes need not be read again.
  for (Ballot& ballot : day.ballots) {
    ballot.hash = BallotHash(*ballot.names);
    for (const std::string& name : *ballot.names) {
      const auto [named, added] = nameOf.try_emplace(name, static_cast<uint32_t>(day.names.size()));
      if (added) day.names.push_back({name, StableHash(name), {}});
      ballot.nameIndexes.push_back(named->second);
    }
  }
  for (uint32_t i = 0; i < day.votes.size(); ++i) {
    for (const uint32_t name : day.ballots[day.votes[i].ballot].nameIndexes) {
      day.names[name].votes.push_back(i);
    }
  }
  return day;
}

}  // namespace review
