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

// True when one of the eight bytes of word is a "]".
bool HasBracket(uint64_t word) {
  const uint64_t x = word ^ 0x5D5D5D5D5D5D5D5Dull;
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// The code's text between its brackets: up to the first "]]" after "[[".
// Most codes hold no "]" among their first 16 bytes, which two words tell at
// once; only the others are read byte by byte.
void CopyInside(std::string_view code, ReviewVote& vote) {
  std::string_view text = code.substr(std::min<size_t>(code.size(), 2));
  size_t from = 0;
  if (text.size() >= 16 && !HasBracket(tally::Load<uint64_t>(text.data())) &&
      !HasBracket(tally::Load<uint64_t>(text.data() + 8))) {
    from = 16;
  }
  for (size_t i = from; i + 1 < text.size(); ++i) {
    if (text[i] == ']' && text[i + 1] == ']') {
      text = text.substr(0, i);
      break;
    }
  }
  vote.codeSize = static_cast<uint8_t>(std::min(text.size(), sizeof vote.code));
  std::copy_n(text.data(), vote.codeSize, vote.code);
}

// Ballots by the count's numbers of their names (audit.NamesOfValidVote):
// open addressing with linear probing, at most half full. It grows with the
// ballots, so that it stays as small as the day's ballots allow. A ballot of
// at most three names (most of a day's) is its own key, its numbers packed
// into one word, so that its look-up compares words and reads nothing else; a
// longer one is keyed by a hash of its numbers and compared with the names of
// its first vote (known by its place in counting order).
class BallotIndex {
 public:
  explicit BallotIndex(const VoteAudit& audit)
      : audit_(audit), seed_(text_("ballots") | 1), slots_(4096) {}

  // The key of a ballot of these names.
  uint64_t KeyOf(std::span<const uint32_t> names) const {
    uint64_t key = 0;
    return PackInto(names, key) ? key : text_(BytesOf(names)) | kHashed;
  }
  // Starts the read of the slot where a look-up of key begins.
  void Prefetch(uint64_t key) const {
    __builtin_prefetch(&slots_[PlaceOf(key) & (slots_.size() - 1)]);
  }

  // The place in ballots of the ballot of these names, whose key is key;
  // kAbsent when none, with the slot kept for the Add that follows.
  static constexpr uint32_t kAbsent = UINT32_MAX;
  uint32_t Find(uint64_t key, std::span<const uint32_t> names,
                const std::vector<uint32_t>& firstVotes) {
    key_ = key;
    if (2 * (firstVotes.size() + 1) > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (at_ = PlaceOf(key_) & mask;; at_ = (at_ + 1) & mask) {
      const Slot& slot = slots_[at_];
      if (slot.ballot == kAbsent) return kAbsent;
      if (slot.key != key_) continue;
      if (!(key_ & kHashed)) return slot.ballot;
      const std::span<const uint32_t> known = audit_.NamesOfValidVote(firstVotes[slot.ballot]);
      if (std::equal(known.begin(), known.end(), names.begin(), names.end())) return slot.ballot;
    }
  }
  // Enters ballot for the names the last Find did not find.
  void Add(uint32_t ballot) { slots_[at_] = {key_, ballot}; }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t ballot = kAbsent;  // kAbsent: a free slot
  };

  // The upper bit of a key says that it is a hash; a packed key leaves it clear.
  static constexpr uint64_t kHashed = uint64_t{1} << 63;
  static constexpr int kFieldBits = 21;

  // Each number + 1 in a field of its own (0: no name there), when the names
  // are at most three and each number fits its field.
  static bool PackInto(std::span<const uint32_t> names, uint64_t& key) {
    if (names.size() > 3) return false;
    key = 0;
    for (size_t n = 0; n < names.size(); ++n) {
      if (names[n] >= (uint32_t{1} << kFieldBits) - 1) return false;
      key |= uint64_t{names[n] + 1} << (kFieldBits * n);
    }
    return true;
  }

  static std::string_view BytesOf(std::span<const uint32_t> names) {
    return {reinterpret_cast<const char*>(names.data()), names.size_bytes()};
  }

  // Where a key's probe starts: a run-seeded hash, so that no names that
  // voters could choose crowd one stretch of slots in every run.
  size_t PlaceOf(uint64_t key) const {
    if (key & kHashed) return key;
    const uint64_t x = (key ^ seed_) * 0x9E3779B97F4A7C15ull;
    return x ^ (x >> 29);
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.ballot == kAbsent) continue;
      size_t at = PlaceOf(slot.key) & mask;
      while (slots_[at].ballot != kAbsent) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  const VoteAudit& audit_;
  tally::TextHash text_;
  const uint64_t seed_;  // of this run, for the packed keys
  std::vector<Slot> slots_;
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

// The value most of values hold; of those held equally often, the lowest.
// 0 when values is empty. A day's votes carry few distinct values, so the
// table (open addressing, at most half full) starts small and grows.
uint32_t MostCommon(const std::vector<uint32_t>& values) {
  struct Slot {
    uint32_t value = 0;
    uint32_t count = 0;  // 0: free
  };
  std::vector<Slot> slots(64);
  size_t distinct = 0;
  const auto place = [](std::vector<Slot>& table, uint32_t value) {
    const size_t mask = table.size() - 1;
    size_t at = (value * 0x9E3779B97F4A7C15ull) >> 20 & mask;
    while (table[at].count != 0 && table[at].value != value) at = (at + 1) & mask;
    return at;
  };
  size_t last = SIZE_MAX;  // the slot of the value before, which most often comes again
  for (const uint32_t value : values) {
    if (last != SIZE_MAX && slots[last].value == value) {
      ++slots[last].count;
      continue;
    }
    last = place(slots, value);
    Slot& slot = slots[last];
    if (slot.count == 0) {
      if (2 * (distinct + 1) > slots.size()) {
        std::vector<Slot> grown(slots.size() * 2);
        for (const Slot& old : slots) {
          if (old.count != 0) grown[place(grown, old.value)] = old;
        }
        slots.swap(grown);
      }
      ++distinct;
      last = place(slots, value);
      slots[last] = {value, 1};
      continue;
    }
    ++slot.count;
  }
  uint32_t most = 0, votes = 0;
  for (const Slot& slot : slots) {
    if (slot.count == 0) continue;
    if (slot.count > votes || (slot.count == votes && slot.value < most)) {
      most = slot.value;
      votes = slot.count;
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

// The valid votes by time of day, then in counting order: each as its
// second in the upper half of a key and its place in counting order below,
// with verdictOf giving the verdict of each place. Their posts' stamps and
// features are read in counting order, one after another in the threads' own
// arrays.
std::vector<uint64_t> ValidVotesInTimeOrder(const ThreadCache& cache, const VoteAudit& audit,
                                            std::vector<uint32_t>& verdictOf) {
  const std::vector<PostVerdict>& verdicts = audit.Posts();
  std::vector<uint64_t> order;
  order.reserve(audit.ValidVotes());
  verdictOf.reserve(audit.ValidVotes());
  for (uint32_t i = 0; i < verdicts.size(); ++i) {
    const PostVerdict& v = verdicts[i];
    if (v.verdict != VoteVerdict::kValid) continue;
    const ThreadRecord& thread = cache.threads[v.thread];
    const int32_t second = SecondOf(thread.posts[v.post], thread.PosterOf(v.post));
    order.push_back(static_cast<uint64_t>(static_cast<uint32_t>(second)) << 32 | verdictOf.size());
    verdictOf.push_back(i);
  }
  SortBySecond(order);
  return order;
}

// What the passes after CopyVotes read of each vote, in time order, in
// arrays of their own rather than in the votes' wide entries.
struct VoteColumns {
  std::vector<uint32_t> ballots;     // of each vote
  std::vector<uint32_t> nameFields;  // of the votes whose post has features
};

// Adds the ballot of a vote whose names (as the count numbers them) and
// their texts (the vote's post's) no ballot before holds; its names are
// numbered in the order met, a name met for the first time with its text.
// namePlace holds each counted name's place in day.names, kUnmetName when
// none yet.
constexpr uint32_t kUnmetName = UINT32_MAX;
void AddBallot(ReviewDay& day, std::span<const uint32_t> names, const NameList& texts,
               std::vector<uint32_t>& namePlace) {
  const uint32_t firstName = static_cast<uint32_t>(day.ballotNames.size());
  uint64_t hash = 0x6A09E667F3BCC908ull;  // of its names' bytes, the same in every run
  for (size_t n = 0; n < names.size(); ++n) {
    if (names[n] >= namePlace.size()) namePlace.resize(names[n] + 1, kUnmetName);
    if (namePlace[names[n]] == kUnmetName) {
      // Only now are the post's names read.
      const std::string_view text = *std::next(texts.begin(), static_cast<ptrdiff_t>(n));
      namePlace[names[n]] = static_cast<uint32_t>(day.names.size());
      day.names.push_back({text, StableHash(text), {}});
    }
    const uint32_t name = namePlace[names[n]];
    day.ballotNames.push_back(name);
    hash = (hash ^ day.names[name].hash) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 31;
  }
  day.ballots.push_back(
      {&texts, hash, 0, firstName, static_cast<uint32_t>(day.ballotNames.size() - firstName)});
}

// Each vote's entry, in the order given, with its ballot and the ballot's
// names numbered in the order that the votes meet them, each ballot's names
// in its own order.
VoteColumns CopyVotes(ReviewDay& day, const VoteAudit& audit, const std::vector<uint64_t>& order,
                      const std::vector<uint32_t>& verdictOf) {
  const std::vector<PostVerdict>& verdicts = audit.Posts();
  std::vector<uint32_t> namePlace;   // by the count's number of the name
  std::vector<uint32_t> firstVotes;  // of each ballot, its place in counting order
  BallotIndex ballotOf(audit);
  // Every table is filled in time order, entry after entry: none is
  // cleared first only to be written over.
  VoteColumns columns;
  columns.ballots.reserve(order.size());
  columns.nameFields.reserve(order.size());
  day.votes.reserve(order.size());
  day.seconds.reserve(order.size());
  for (const uint64_t key : order) day.seconds.push_back(static_cast<int32_t>(key >> 32));
  // The ballots' keys first, so that each look-up's slot can be read ahead
  // of its turn, as the posts' codes are.
  constexpr size_t kAhead = 8;
  std::vector<uint64_t> keys;
  keys.reserve(order.size());
  for (const uint64_t key : order) {
    keys.push_back(ballotOf.KeyOf(audit.NamesOfValidVote(static_cast<uint32_t>(key))));
  }
  for (size_t at = 0; at < order.size(); ++at) {
    if (at + kAhead < order.size()) {
      ballotOf.Prefetch(keys[at + kAhead]);
      const PostVerdict& ahead = verdicts[verdictOf[static_cast<uint32_t>(order[at + kAhead])]];
      __builtin_prefetch(day.cache->threads[ahead.thread].posts[ahead.post].code.data());
    }
    const uint32_t counted = static_cast<uint32_t>(order[at]);
    const PostVerdict& v = verdicts[verdictOf[counted]];
    const ThreadRecord& thread = day.cache->threads[v.thread];
    ReviewVote& vote = day.votes.emplace_back();
    vote.verdict = verdictOf[counted];
    vote.thread = v.thread;
    vote.post = &thread.posts[v.post];
    vote.poster = thread.PosterOf(v.post);
    if (vote.poster) {
      vote.wordsHash = vote.poster->wordsHash;
      vote.hasTrip = vote.poster->tripLength != 0;
      columns.nameFields.push_back(vote.poster->nameFieldHash);
    }
    vote.second = day.seconds[at];
    CopyInside(vote.post->code, vote);
    const std::span<const uint32_t> names = audit.NamesOfValidVote(counted);
    vote.ballot = ballotOf.Find(keys[at], names, firstVotes);
    if (vote.ballot == BallotIndex::kAbsent) {
      vote.ballot = static_cast<uint32_t>(day.ballots.size());
      ballotOf.Add(vote.ballot);
      firstVotes.push_back(counted);
      AddBallot(day, names, vote.post->names, namePlace);
    }
    ++day.ballots[vote.ballot].votes;
    columns.ballots.push_back(vote.ballot);
  }
  return columns;
}

// Each name's votes, in time order: the votes of its ballots (ballotOf: of
// each vote).
void ListVotesOfNames(ReviewDay& day, const std::vector<uint32_t>& ballotOf) {
  std::vector<size_t> votesOf(day.names.size(), 0);
  for (const Ballot& ballot : day.ballots) {
    for (const uint32_t name : NamesOf(day, ballot)) votesOf[name] += ballot.votes;
  }
  std::vector<uint32_t*> next(day.names.size());
  for (size_t name = 0; name < day.names.size(); ++name) {
    day.names[name].votes.resize(votesOf[name]);
    next[name] = day.names[name].votes.data();
  }
  for (uint32_t at = 0; at < ballotOf.size(); ++at) {
    for (const uint32_t name : NamesOf(day, day.ballots[ballotOf[at]])) *next[name]++ = at;
  }
}

// byBallot lists the votes of each ballot together, each ballot's in time
// order (ballotOf: of each vote).
void GroupVotesByBallot(ReviewDay& day, const std::vector<uint32_t>& ballotOf) {
  day.ballotStart.assign(day.ballots.size() + 1, 0);
  for (const uint32_t ballot : ballotOf) ++day.ballotStart[ballot + 1];
  for (size_t b = 0; b < day.ballots.size(); ++b) day.ballotStart[b + 1] += day.ballotStart[b];
  day.byBallot.resize(ballotOf.size());
  std::vector<uint32_t> next(day.ballotStart.begin(), day.ballotStart.end() - 1);
  for (uint32_t i = 0; i < ballotOf.size(); ++i) day.byBallot[next[ballotOf[i]]++] = i;
}

// The seconds of every chatter post of the cache's threads, ascending.
std::vector<int32_t> ChatterOf(const ThreadCache& cache) {
  std::vector<int32_t> chatter;
  for (const ThreadRecord& thread : cache.threads) {
    chatter.insert(chatter.end(), thread.chatterSeconds.begin(), thread.chatterSeconds.end());
  }
  std::sort(chatter.begin(), chatter.end());
  return chatter;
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
  if (plain) return std::string(key);
  std::string numbered = "t";
  numbered += std::to_string(thread + 1);
  return numbered;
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
  std::vector<uint32_t> verdictOf;
  const std::vector<uint64_t> order = ValidVotesInTimeOrder(cache, audit, verdictOf);
  const VoteColumns columns = CopyVotes(day, audit, order, verdictOf);
  ListVotesOfNames(day, columns.ballots);
  day.defaultNameField = MostCommon(columns.nameFields);
  GroupVotesByBallot(day, columns.ballots);
  ReadNameSets(day);
  day.chatter = ChatterOf(cache);
  return day;
}

}  // namespace review
