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

// The bytes of a vote's names as the list holds them (each name after its
// length byte): two lists name the same ballot exactly when these are equal.
std::string_view BytesOf(const NameList& names) {
  size_t size = 0;
  for (const std::string_view name : names) size += 1 + name.size();
  return {names.data(), size};
}

// Ballots by the bytes of their names: open addressing with linear probing,
// at most half full, so that a look-up mostly reads one slot and a vote whose
// ballot is known hashes its names once, all together. It grows with the
// ballots, so that it stays as small as the day's ballots allow.
class BallotIndex {
 public:
  BallotIndex() : slots_(4096), mask_(slots_.size() - 1) {}

  // The place in ballots of the ballot of these names; kAbsent when none,
  // with the slot kept for the Add that follows.
  static constexpr uint32_t kAbsent = UINT32_MAX;
  uint32_t Find(const NameList& names, const std::vector<Ballot>& ballots) {
    const std::string_view bytes = BytesOf(names);
    key_ = text_(bytes) | 1;  // 0 marks a free slot
    if (2 * (ballots.size() + 1) > slots_.size()) Grow();
    for (at_ = key_ & mask_;; at_ = (at_ + 1) & mask_) {
      const Slot& slot = slots_[at_];
      if (slot.key == 0) return kAbsent;
      if (slot.key != key_) continue;
      const std::string_view known = BytesOf(*ballots[slot.ballot].names);
      if (known.size() == bytes.size() &&
          tally::SameBytes(known.data(), bytes.data(), bytes.size())) {
        return slot.ballot;
      }
    }
  }
  // Enters ballot for the names the last Find did not find.
  void Add(uint32_t ballot) { slots_[at_] = {key_, ballot}; }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t ballot = 0;
  };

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

  tally::TextHash text_;
  std::vector<Slot> slots_;
  size_t mask_;
  uint64_t key_ = 0;
  size_t at_ = 0;
};

// Sorts keys (a second of the day in the upper half, a counting-order index
// below) as std::sort would: by second, then index, with one counting pass
// over the day's seconds when every second lies in the day.
void SortBySecond(std::vector<uint64_t>& keys) {
  constexpr uint64_t kDay = 24 * 3600;
  std::vector<uint32_t> start(kDay + 1, 0);
  for (const uint64_t key : keys) {
    if ((key >> 32) >= kDay) {
      std::sort(keys.begin(), keys.end());
      return;
    }
    ++start[(key >> 32) + 1];
  }
  for (size_t s = 0; s < kDay; ++s) start[s + 1] += start[s];
  // The keys come in index order within each second only when they came in
  // index order: the review's keys do, and a stable pass keeps it.
  std::vector<uint64_t> sorted(keys.size());
  for (const uint64_t key : keys) sorted[start[key >> 32]++] = key;
  keys.swap(sorted);
}

// Moves each entry of votes to its place in order, whose n-th key names in
// its low half the entry that goes to place n: one cycle of the permutation
// after another, in place, so that no second table is written.
void PutInOrder(std::vector<ReviewVote>& votes, const std::vector<uint64_t>& order) {
  std::vector<bool> placed(votes.size(), false);
  for (size_t start = 0; start < votes.size(); ++start) {
    if (placed[start]) continue;
    const ReviewVote first = votes[start];
    for (size_t at = start;;) {
      placed[at] = true;
      const size_t from = static_cast<uint32_t>(order[at]);
      if (from == start) {
        votes[at] = first;
        break;
      }
      votes[at] = votes[from];
      at = from;
    }
  }
}

// The value most of values hold; of those held equally often, the lowest.
// 0 when values is empty.
uint32_t MostCommon(const std::vector<uint32_t>& values) {
  std::vector<std::pair<uint32_t, uint32_t>> slots(tally::TableSizeFor(values.size()));
  const size_t mask = slots.size() - 1;
  std::vector<uint8_t> used(slots.size(), 0);
  for (const uint32_t value : values) {
    size_t at = (value * 0x9E3779B97F4A7C15ull) >> 20 & mask;
    while (used[at] && slots[at].first != value) at = (at + 1) & mask;
    used[at] = 1;
    slots[at].first = value;
    ++slots[at].second;
  }
  uint32_t most = 0, votes = 0;
  for (size_t at = 0; at < slots.size(); ++at) {
    if (!used[at]) continue;
    const auto [value, count] = slots[at];
    if (count > votes || (count == votes && value < most)) {
      most = value;
      votes = count;
    }
  }
  return most;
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
  // First the valid votes in counting order, in which their posts, stamps and
  // features lie one after another in the threads' own arrays: each vote's
  // entry, and its ballot among the ballots in the order this pass meets
  // them (their names likewise). Then the entries by time of day, then in
  // counting order, from this compact copy; ballots and names are numbered
  // anew in the order that one meets them.
  std::vector<ReviewVote> counted;
  std::vector<uint64_t> order;  // second << 32 | place in counted
  counted.reserve(verdicts.size());
  order.reserve(verdicts.size());
  NameIndex nameOf;
  BallotIndex ballotOf;
  std::vector<Ballot> metBallots;        // their names as met here
  std::vector<uint32_t> metBallotNames;  // of metBallots, places in metNames
  std::vector<NamedVotes> metNames;
  for (uint32_t i = 0; i < verdicts.size(); ++i) {
    const PostVerdict& v = verdicts[i];
    if (v.verdict != VoteVerdict::kValid) continue;
    const ThreadRecord& thread = cache.threads[v.thread];
    ReviewVote& vote = counted.emplace_back();
    vote.verdict = i;
    vote.thread = v.thread;
    vote.post = &thread.posts[v.post];
    vote.poster = thread.PosterOf(v.post);
    if (vote.poster) vote.wordsHash = vote.poster->wordsHash;
    vote.second = SecondOf(*vote.post, vote.poster);
    CopyInside(vote.post->code, vote);
    vote.ballot = ballotOf.Find(vote.post->names, metBallots);
    if (vote.ballot == BallotIndex::kAbsent) {
      vote.ballot = static_cast<uint32_t>(metBallots.size());
      ballotOf.Add(vote.ballot);
      const uint32_t firstName = static_cast<uint32_t>(metBallotNames.size());
      for (const std::string_view name : vote.post->names) {
        metBallotNames.push_back(nameOf.Find(name, metNames));
      }
      metBallots.push_back({&vote.post->names, 0, 0, firstName,
                            static_cast<uint32_t>(metBallotNames.size() - firstName)});
    }
    order.push_back(static_cast<uint64_t>(static_cast<uint32_t>(vote.second)) << 32 |
                    (counted.size() - 1));
  }
  SortBySecond(order);

  constexpr uint32_t kUnmet = UINT32_MAX;
  std::vector<uint32_t> ballotPlace(metBallots.size(), kUnmet);
  std::vector<uint32_t> namePlace(metNames.size(), kUnmet);
  PutInOrder(counted, order);
  day.votes = std::move(counted);
  day.seconds.reserve(day.votes.size());
  for (uint32_t at = 0; at < day.votes.size(); ++at) {
    ReviewVote& vote = day.votes[at];
    const uint32_t met = vote.ballot;
    if (ballotPlace[met] == kUnmet) {
      ballotPlace[met] = static_cast<uint32_t>(day.ballots.size());
      const uint32_t firstName = static_cast<uint32_t>(day.ballotNames.size());
      uint64_t hash = 0x6A09E667F3BCC908ull;  // of its names' bytes, the same in every run
      const Ballot& metBallot = metBallots[met];
      for (const uint32_t metName : std::span<const uint32_t>(
               metBallotNames.data() + metBallot.firstName, metBallot.nameCount)) {
        if (namePlace[metName] == kUnmet) {
          namePlace[metName] = static_cast<uint32_t>(day.names.size());
          day.names.push_back(std::move(metNames[metName]));
        }
        const uint32_t name = namePlace[metName];
        day.ballotNames.push_back(name);
        hash = (hash ^ day.names[name].hash) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 31;
      }
      day.ballots.push_back({&vote.post->names, hash, 0, firstName,
                             static_cast<uint32_t>(day.ballotNames.size() - firstName)});
    }
    vote.ballot = ballotPlace[met];
    ++day.ballots[vote.ballot].votes;
    for (const uint32_t name : NamesOf(day, day.ballots[vote.ballot])) {
      day.names[name].votes.push_back(at);
    }
    day.seconds.push_back(vote.second);
  }
  std::vector<uint32_t> nameFields;
  nameFields.reserve(day.votes.size());
  for (const ReviewVote& vote : day.votes) {
    if (vote.poster) nameFields.push_back(vote.poster->nameFieldHash);
  }
  day.defaultNameField = MostCommon(nameFields);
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
