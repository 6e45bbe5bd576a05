#include "review/review_day.h"

#include <algorithm>
#include <cstdio>

#include "board/sjis_marks.h"
#include "counting/text_hash.h"

namespace review {

namespace {

int32_t SecondOf(const PostRecord& post, const PosterFeatures* poster) {
  if (poster && poster->secondOfDay >= 0) return poster->secondOfDay;
  const SYSTEMTIME& t = post.postTime;
  return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

// The names a day's votes carry, by the quick hash of their bytes (seeded
// anew in every run, for grouping within one review only). A day names a few
// hundred characters at most, so the table stays small and close at hand.
class NameIndex {
 public:
  NameIndex() : slots_(1024) {}

  // The place of name in names, added to it when absent.
  uint32_t Find(std::string_view name, std::vector<NamedVotes>& names) {
    const uint64_t hash = text_(name) | 1;  // 0 marks a free slot
    if (2 * (names.size() + 1) > slots_.size()) Grow();
    for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.hash == 0) {
        slot = {hash, static_cast<uint32_t>(names.size())};
        names.push_back({name, StableHash(name), {}});
        return slot.name;
      }
      if (slot.hash == hash) {
        const std::string_view known = names[slot.name].name;
        if (known.size() == name.size() && tally::SameBytes(known.data(), name.data(), name.size()))
          return slot.name;
      }
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t name = 0;
  };

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    for (const Slot& slot : old) {
      if (slot.hash == 0) continue;
      size_t at = slot.hash & (slots_.size() - 1);
      while (slots_[at].hash != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  tally::TextHash text_;
  std::vector<Slot> slots_;
};

void CopyInside(std::string_view code, ReviewVote& vote) {
  std::string_view text = code.substr(std::min<size_t>(code.size(), 2));
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ']' && text[i + 1] == ']') {
      text = text.substr(0, i);
      break;
    }
  }
  vote.codeSize = static_cast<uint8_t>(std::min(text.size(), sizeof vote.code));
  std::copy_n(text.data(), vote.codeSize, vote.code);
}

// Ballots by their names' places among the day's names: open addressing with
// linear probing, at most half full, so that a look-up mostly reads one slot.
// It grows with the ballots, so that it stays as small as the day's ballots
// allow: its slots are read at random.
class BallotIndex {
 public:
  BallotIndex() : slots_(4096), mask_(slots_.size() - 1) {}

  // The place in ballots of the ballot of these names, added when absent
  // (with its hash still to be set); *added tells.
  uint32_t Find(const std::vector<uint32_t>& names, const NameList* of, ReviewDay& day,
                bool* added) {
    std::vector<Ballot>& ballots = day.ballots;
    uint64_t key = 0x243F6A8885A308D3ull ^ names.size();
    for (const uint32_t name : names) key = Mix(key + (name + 1) * 0x9E3779B97F4A7C15ull);
    key |= 1;  // 0 marks a free slot
    if (2 * (ballots.size() + 1) > slots_.size()) Grow();
    for (size_t at = key & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.key == 0) {
        slot = {key, static_cast<uint32_t>(ballots.size())};
        ballots.push_back({of, 0, 0, static_cast<uint32_t>(day.ballotNames.size()),
                           static_cast<uint32_t>(names.size())});
        day.ballotNames.insert(day.ballotNames.end(), names.begin(), names.end());
        *added = true;
        return slot.ballot;
      }
      const std::span<const uint32_t> known = NamesOf(day, ballots[slot.ballot]);
      if (slot.key == key && std::equal(known.begin(), known.end(), names.begin(), names.end())) {
        *added = false;
        return slot.ballot;
      }
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t ballot = 0;
  };

  static uint64_t Mix(uint64_t x) {
    x = (x ^ (x >> 32)) * 0xFF51AFD7ED558CCDull;
    x = (x ^ (x >> 29)) * 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 32);
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.key == 0) continue;
      size_t at = slot.key & mask_;
      while (slots_[at].key != 0) at = (at + 1) & mask_;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_;
};

// The posts lie scattered in memory, so their reads start ahead of their
// turn, as the count's do: a post's code and list of names 2 * kAhead
// verdicts ahead, its names' bytes kAhead verdicts ahead.
constexpr size_t kAhead = 16;

const PostRecord& PostOf(const ThreadCache& cache, const PostVerdict& v) {
  return cache.threads[v.thread].posts[v.post];
}

// Each ballot's set of names: its places sorted, repeats taken out; ballots
// of one set share its entry, found by the set's hash in an open-addressing
// table at most half full.
void ReadNameSets(ReviewDay& day) {
  std::vector<std::pair<uint64_t, uint32_t>> slots(tally::TableSizeFor(day.ballots.size()));
  const size_t mask = slots.size() - 1;
  std::vector<uint32_t> names;
  day.setOf.resize(day.ballots.size());
  for (uint32_t b = 0; b < day.ballots.size(); ++b) {
    const std::span<const uint32_t> of = NamesOf(day, day.ballots[b]);
    names.assign(of.begin(), of.end());
    if (names.size() > 1) {
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    // The sum of one mix of each name's stable hash: the same in any order.
    uint64_t hash = 0x3C6EF372FE94F82Bull;
    for (const uint32_t name : names) {
      const uint64_t x = day.names[name].hash * 0x9E3779B97F4A7C15ull;
      hash += x ^ (x >> 29);
    }
    const uint64_t key = hash | 1;  // 0 marks a free slot
    size_t at = key & mask;
    for (;; at = (at + 1) & mask) {
      auto& [slotKey, set] = slots[at];
      if (slotKey == 0) {
        slotKey = key;
        set = static_cast<uint32_t>(day.sets.size());
        day.sets.push_back({hash, 0, static_cast<uint32_t>(day.setNames.size()),
                            static_cast<uint32_t>(names.size())});
        day.setNames.insert(day.setNames.end(), names.begin(), names.end());
        break;
      }
      if (slotKey != key) continue;
      const std::span<const uint32_t> known = NamesOf(day, day.sets[set]);
      if (std::equal(known.begin(), known.end(), names.begin(), names.end())) break;
    }
    day.setOf[b] = slots[at].second;
    day.sets[slots[at].second].votes += day.ballots[b].votes;
  }
}

}  // namespace

std::string_view WorkOf(std::string_view name) {
  const size_t at = name.rfind(sjis::kFullWidthAt);
  if (at == std::string_view::npos) return {};
  std::string_view work = name.substr(at + sjis::kFullWidthAt.size());
  if (work.ends_with(">>")) work.remove_suffix(2);
  return work;
}

size_t SharedTextTableSize(size_t texts) {
  return tally::TableSizeFor(texts);
}

uint64_t MixWords(uint64_t high, uint64_t low) {
  uint64_t x = (high ^ (low * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  x = (x ^ (x >> 29)) * 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 32);
}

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
  for (const std::string_view name : *ballot.names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text.empty() ? "no name" : text;
}

ReviewDay ReadReviewDay(const ThreadCache& cache, const VoteAudit& audit) {
  ReviewDay day;
  day.cache = &cache;
  const std::vector<PostVerdict>& verdicts = audit.Posts();
  // The valid votes by time of day, then in counting order: their stamps and
  // features lie in the threads' own arrays, read one after another.
  std::vector<uint64_t> order;
  order.reserve(verdicts.size());
  for (uint32_t i = 0; i < verdicts.size(); ++i) {
    const PostVerdict& v = verdicts[i];
    if (v.verdict != VoteVerdict::kValid) continue;
    const ThreadRecord& thread = cache.threads[v.thread];
    const int32_t second = SecondOf(thread.posts[v.post], thread.PosterOf(v.post));
    order.push_back(static_cast<uint64_t>(static_cast<uint32_t>(second)) << 32 | i);
  }
  std::sort(order.begin(), order.end());
  const auto verdictAt = [&](size_t n) -> const PostVerdict& {
    return verdicts[static_cast<uint32_t>(order[n])];
  };

  NameIndex nameOf;
  BallotIndex ballotOf;
  std::vector<uint32_t> nameIndexes;
  day.votes.reserve(order.size());
  day.seconds.reserve(order.size());
  for (size_t n = 0; n < order.size(); ++n) {
    if (n + 2 * kAhead < order.size()) {
      const PostRecord& far = PostOf(cache, verdictAt(n + 2 * kAhead));
      __builtin_prefetch(&far);
      __builtin_prefetch(far.names.data());
    }
    if (n + kAhead < order.size()) {
      for (const std::string_view name : PostOf(cache, verdictAt(n + kAhead)).names) {
        __builtin_prefetch(name.data());
      }
    }
    const PostVerdict& v = verdictAt(n);
    const ThreadRecord& thread = cache.threads[v.thread];
    ReviewVote vote;
    vote.verdict = static_cast<uint32_t>(order[n]);
    vote.thread = v.thread;
    vote.post = &thread.posts[v.post];
    vote.poster = thread.PosterOf(v.post);
    if (vote.poster) {
      vote.wordsHash = vote.poster->wordsHash;
      vote.bodyHash = vote.poster->bodyHash;
    }
    vote.second = static_cast<int32_t>(order[n] >> 32);
    CopyInside(vote.post->code, vote);
    // A ballot is the sequence of its names' places among the day's names.
    nameIndexes.clear();
    for (const std::string_view name : vote.post->names) {
      nameIndexes.push_back(nameOf.Find(name, day.names));
    }
    bool added = false;
    vote.ballot = ballotOf.Find(nameIndexes, &vote.post->names, day, &added);
    if (added) {
      uint64_t hash = 0x6A09E667F3BCC908ull;  // of its names' bytes, the same in every run
      for (const uint32_t name : nameIndexes) {
        hash = (hash ^ day.names[name].hash) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 31;
      }
      day.ballots.back().hash = hash;
    }
    ++day.ballots[vote.ballot].votes;
    const uint32_t at = static_cast<uint32_t>(day.votes.size());
    for (const uint32_t name : nameIndexes) day.names[name].votes.push_back(at);
    day.seconds.push_back(vote.second);
    day.votes.push_back(vote);
  }
  std::vector<uint32_t> nameFields;
  nameFields.reserve(day.votes.size());
  for (const ReviewVote& vote : day.votes) {
    if (vote.poster) nameFields.push_back(vote.poster->nameFieldHash);
  }
  std::sort(nameFields.begin(), nameFields.end());
  for (size_t first = 0, most = 0; first < nameFields.size();) {
    size_t end = first;
    while (end < nameFields.size() && nameFields[end] == nameFields[first]) ++end;
    if (end - first > most) {
      most = end - first;
      day.defaultNameField = nameFields[first];
    }
    first = end;
  }
  day.ballotStart.assign(day.ballots.size() + 1, 0);
  for (const ReviewVote& vote : day.votes) ++day.ballotStart[vote.ballot + 1];
  for (size_t b = 0; b < day.ballots.size(); ++b) day.ballotStart[b + 1] += day.ballotStart[b];
  day.byBallot.resize(day.votes.size());
  std::vector<uint32_t> next(day.ballotStart.begin(), day.ballotStart.end() - 1);
  for (uint32_t i = 0; i < day.votes.size(); ++i) day.byBallot[next[day.votes[i].ballot]++] = i;
  ReadNameSets(day);
  for (const ThreadRecord& thread : cache.threads) {
    day.chatter.insert(day.chatter.end(), thread.chatterSeconds.begin(),
                       thread.chatterSeconds.end());
  }
  std::sort(day.chatter.begin(), day.chatter.end());
  return day;
}

}  // namespace review
