// The count of the cached votes and its three rules: a code counts once, a vote
// lies in the voting window, a vote keeps within the names limit.
//
// The count runs on the dialog's thread over tens of thousands of votes a day,
// so each vote costs a few hash look-ups and no allocation: the seen codes and
// the names met are open-addressing tables that refer into the cache, which
// the count only reads and which outlives it. The groups of the day's names
// are looked up once per count, and the votes per name move into the ordered
// map at the end.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counting/records.h"

namespace {

// A thread that takes part in the count, with the seconds of its last post.
struct KeyedThread {
  int64_t key;
  const ThreadRecord* thread;
};

// The threads that have posts, in cache order, with their keys. Every key is
// computed here, so a time stamp that cannot be converted throws before
// anything is counted.
std::vector<KeyedThread> KeyThreads(const std::vector<ThreadRecord>& threads) {
  std::vector<KeyedThread> keyed;
  keyed.reserve(threads.size());
  for (const ThreadRecord& thread : threads) {
    if (thread.posts.empty()) continue;
    keyed.push_back({SystemTimeToSeconds(thread.posts.back().postTime), &thread});
  }
  return keyed;
}

// Earliest key first, by exchange: each position in turn is exchanged with
// every later entry whose key is strictly smaller. This exact procedure decides
// the order of threads with equal keys, and with it which of two posts with one
// code counts; no other sort reproduces it. Its cost is quadratic in the number
// of threads, which is small (a thread holds up to about a thousand posts).
void SortByKey(std::vector<KeyedThread>& order) {
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = i + 1; j < order.size(); ++j) {
      if (order[j].key < order[i].key) std::swap(order[i], order[j]);
    }
  }
}

size_t PostCount(const std::vector<KeyedThread>& order) {
  size_t count = 0;
  for (const KeyedThread& entry : order) count += entry.thread->posts.size();
  return count;
}

bool DayListApplies(const CounterOptions& options) {
  return options.nameListLoaded && options.nameListMonth == options.month &&
         options.nameListDay == options.day && options.useNameList;
}

enum class NameCountVerdict { kWithin, kOver, kCountGroups };

// Settles the names rule from the number of names alone where it can. No
// group's counter can exceed the number of names, so a vote with at most
// maxNamesPerVote names keeps within every limit.
NameCountVerdict VerdictByCount(const CounterOptions& options, bool listApplies, size_t nameCount) {
  const int32_t limit = options.maxNamesPerVote;
  const bool withinByCount = limit >= 0 && nameCount <= static_cast<size_t>(limit);
  if (!listApplies) return withinByCount ? NameCountVerdict::kWithin : NameCountVerdict::kOver;
  if (options.groups.empty() || withinByCount) return NameCountVerdict::kWithin;
  if (limit < 0) return NameCountVerdict::kOver;
  return NameCountVerdict::kCountGroups;
}

template <typename Unsigned>
Unsigned Load(const char* bytes) {
  Unsigned word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The bytes of a text shorter than 8 bytes, as one word; texts of one size
// give equal words exactly when their bytes are equal.
uint64_t ShortWord(const char* bytes, size_t size) {
  if (size >= 4) return uint64_t{Load<uint32_t>(bytes)} << 32 | Load<uint32_t>(bytes + size - 4);
  if (size == 0) return 0;
  return uint64_t{static_cast<unsigned char>(bytes[0])} << 16 |
         uint64_t{static_cast<unsigned char>(bytes[size / 2])} << 8 |
         static_cast<unsigned char>(bytes[size - 1]);
}

// Equality of two texts of the same size, word by word (the last word
// overlapping the one before), inline for the short texts of codes and names.
bool SameBytes(const char* a, const char* b, size_t size) {
  if (size < 8) return ShortWord(a, size) == ShortWord(b, size);
  if (Load<uint64_t>(a) != Load<uint64_t>(b)) return false;
  for (size_t at = 8; at + 8 < size; at += 8) {
    if (Load<uint64_t>(a + at) != Load<uint64_t>(b + at)) return false;
  }
  return Load<uint64_t>(a + size - 8) == Load<uint64_t>(b + size - 8);
}

// A 64-bit hash of a byte string: its words folded in one by one, then mixed.
// The seed differs from run to run, so no fixed set of codes or names that
// voters could post collides in every count.
class TextHash {
 public:
  TextHash() : seed_(Mix(RunSeed())) {}

  uint64_t operator()(std::string_view text) const {
    const char* bytes = text.data();
    const size_t size = text.size();
    uint64_t hash = seed_ ^ (size * kOdd);
    if (size < 8) return Mix(Fold(hash, ShortWord(bytes, size)));
    hash = Fold(hash, Load<uint64_t>(bytes));
    if (size > 16) hash = Fold(hash, Load<uint64_t>(bytes + 8));
    for (size_t at = 16; at + 8 < size; at += 8) hash = Fold(hash, Load<uint64_t>(bytes + at));
    return Mix(Fold(hash, Load<uint64_t>(bytes + size - 8)));
  }

 private:
  static constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;

  static uint64_t RunSeed() {
    static const uint64_t seed =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        reinterpret_cast<uintptr_t>(&seed);
    return seed;
  }

  static uint64_t Fold(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * kOdd;
    return hash ^ (hash >> 29);
  }

  static uint64_t Mix(uint64_t x) {
    x = (x ^ (x >> 32)) * 0xFF51AFD7ED558CCDull;
    return x ^ (x >> 29);
  }

  uint64_t seed_;
};

// The smallest power of two, 16 or more, that holds members at most half full.
size_t TableSizeFor(size_t members) {
  size_t size = 16;
  while (size < 2 * members) size *= 2;
  return size;
}

// The codes met so far, held by their address in the cache. Open addressing
// with linear probing; sized for every post of the count, so never more than
// half full. A slot keeps 32 bits of the hash and the code's place in codes_,
// so bytes are compared only when those 32 bits match.
class SeenCodes {
 public:
  explicit SeenCodes(size_t posts) : slots_(TableSizeFor(posts)), mask_(slots_.size() - 1) {
    codes_.reserve(posts);
  }

  uint64_t Hash(std::string_view code) const { return hash_(code); }

  // Starts the memory read of the slot where a code of this hash is looked for.
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // Adds code, whose hash is Hash(code); false when it was already there. At
  // most one call per post of the count.
  bool Insert(const std::string& code, uint64_t hash) {
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.place == kFree) {
        codes_.push_back(&code);
        slot = {tag, static_cast<uint32_t>(codes_.size())};
        return true;
      }
      if (slot.tag == tag) {
        const std::string& seen = *codes_[slot.place - 1];
        if (seen.size() == code.size() && SameBytes(seen.data(), code.data(), code.size())) {
          return false;
        }
      }
    }
  }

 private:
  static constexpr uint32_t kFree = 0;

  struct Slot {
    uint32_t tag = 0;
    uint32_t place = kFree;  // 1 + the code's index in codes_
  };

  TextHash hash_;
  std::vector<Slot> slots_;
  size_t mask_;
  std::vector<const std::string*> codes_;
};

// The names the count meets, each with its valid votes so far and, for the
// names of the day's list, the groups it stands in (each group once). Open
// addressing with linear probing, at most a quarter full: nearly every look-up
// finds its name, which should mostly sit in the first slot probed. A slot is
// one cache line and also holds the bytes of a short name, so a look-up mostly
// reads one line. The listed names are copied into one block of the table's
// own; other names are views into the cache.
class NameTable {
 public:
  explicit NameTable(const std::vector<NameGroup>& listed) : groupCounters_(listed.size(), 0) {
    size_t names = 0;
    size_t bytes = 1;  // never an empty block: a free slot has no bytes
    for (const NameGroup& group : listed) {
      names += group.names.size();
      for (const std::string& name : group.names) bytes += name.size();
    }
    slots_.resize(SizeFor(names));
    mask_ = slots_.size() - 1;
    listedBytes_.reserve(bytes);
    std::vector<std::pair<uint32_t, uint32_t>> memberships;  // slot, group
    for (uint32_t g = 0; g < listed.size(); ++g) {
      for (const std::string& name : listed[g].names) {
        const std::string_view kept = KeepListed(name);
        memberships.emplace_back(Find(kept, Hash(kept)), g);
      }
    }
    std::sort(memberships.begin(), memberships.end());
    memberships.erase(std::unique(memberships.begin(), memberships.end()), memberships.end());
    for (const auto& [slot, group] : memberships) {
      Slot& entry = slots_[slot];
      if (entry.groupCount++ == 0) entry.firstGroup = static_cast<uint32_t>(groups_.size());
      groups_.push_back(group);
    }
  }

  uint64_t Hash(std::string_view name) const { return hash_(name); }

  // The slots of one vote's names; valid until the next call.
  const std::vector<uint32_t>& Look(const std::vector<std::string>& names) {
    if (SizeFor(used_ + names.size()) > slots_.size()) Grow(used_ + names.size());
    looked_.clear();
    for (const std::string& name : names) looked_.push_back(Find(name, Hash(name)));
    return looked_;
  }

  // True when no group holds more than limit of the looked-up names.
  bool WithinGroupLimit(const std::vector<uint32_t>& looked, int32_t limit) {
    bool within = true;
    for (uint32_t slot : looked) {
      for (uint32_t g : GroupsOf(slot)) within &= ++groupCounters_[g] <= limit;
    }
    for (uint32_t slot : looked) {
      for (uint32_t g : GroupsOf(slot)) groupCounters_[g] = 0;
    }
    return within;
  }

  void AddVote(const std::vector<uint32_t>& looked) {
    for (uint32_t slot : looked) ++slots_[slot].votes;
  }

  // Every name with at least one valid vote, added in the map's own order so
  // that each insertion lands at the end without a search.
  void CopyInto(std::map<std::string, int32_t>& votesByName) const {
    std::vector<std::pair<std::string_view, int32_t>> voted;
    for (const Slot& entry : slots_) {
      if (entry.votes > 0)
        voted.emplace_back(std::string_view(entry.data, entry.size), entry.votes);
    }
    std::sort(voted.begin(), voted.end());
    for (const auto& [name, votes] : voted) {
      votesByName.emplace_hint(votesByName.end(), name, votes);
    }
  }

 private:
  static constexpr size_t kInlineBytes = 32;

  struct alignas(64) Slot {
    uint64_t hash = 0;
    const char* data = nullptr;  // none: a free slot
    uint32_t size = 0;
    int32_t votes = 0;
    uint32_t firstGroup = 0;  // the groups are groups_[firstGroup .. + groupCount)
    uint32_t groupCount = 0;
    char bytes[kInlineBytes];  // the name, when it is no longer
  };

  // A copy of name in listedBytes_, which never moves: its room is reserved.
  std::string_view KeepListed(const std::string& name) {
    const size_t at = listedBytes_.size();
    listedBytes_.insert(listedBytes_.end(), name.begin(), name.end());
    return {listedBytes_.data() + at, name.size()};
  }

  std::span<const uint32_t> GroupsOf(uint32_t slot) const {
    const Slot& entry = slots_[slot];
    return {groups_.data() + entry.firstGroup, entry.groupCount};
  }

  static bool Holds(const Slot& slot, std::string_view name, uint64_t hash) {
    if (slot.hash != hash || slot.size != name.size()) return false;
    const char* bytes = name.size() <= kInlineBytes ? slot.bytes : slot.data;
    return SameBytes(bytes, name.data(), name.size());
  }

  // The slot of name, filled with no votes and no groups when absent. The
  // table must have room for one more name.
  uint32_t Find(std::string_view name, uint64_t hash) {
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.data == nullptr) {
        Fill(slot, name, hash);
        ++used_;
        return static_cast<uint32_t>(at);
      }
      if (Holds(slot, name, hash)) return static_cast<uint32_t>(at);
    }
  }

  static void Fill(Slot& slot, std::string_view name, uint64_t hash) {
    slot.hash = hash;
    slot.data = name.data();
    slot.size = static_cast<uint32_t>(name.size());
    if (name.size() <= kInlineBytes) std::memcpy(slot.bytes, name.data(), name.size());
  }

  static size_t SizeFor(size_t names) { return TableSizeFor(2 * names); }

  void Grow(size_t names) {
    std::vector<Slot> old(SizeFor(names));
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& entry : old) {
      if (entry.data == nullptr) continue;
      size_t at = entry.hash & mask_;
      while (slots_[at].data != nullptr) at = (at + 1) & mask_;
      slots_[at] = entry;
    }
  }

  TextHash hash_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
  std::vector<char> listedBytes_;
  std::vector<uint32_t> groups_;
  std::vector<int32_t> groupCounters_;  // all 0 between calls
  std::vector<uint32_t> looked_;
};

// Applies the three rules to the posts of one count, in the order they come.
class VoteCounter {
 public:
  VoteCounter(const CounterOptions& options, size_t postCount)
      : options_(options),
        listApplies_(DayListApplies(options)),
        seenCodes_(postCount),
        names_(ListedGroups()) {}

  // The posts lie scattered in memory, so their reads are started ahead of
  // their turn: the bytes of a post's code and its list of names 2 * kAhead
  // posts ahead, its code's slot in the seen codes and its names' bytes kAhead
  // posts ahead. The reads then overlap instead of following one another.
  void CountThread(const ThreadRecord& thread, TallyResult& result) {
    const std::vector<PostRecord>& posts = thread.posts;
    const size_t count = posts.size();
    result.totalVotes += static_cast<int32_t>(count);
    for (size_t i = 0; i < std::min(count, 2 * kAhead); ++i) FetchStorage(posts[i]);
    for (size_t i = 0; i < std::min(count, kAhead); ++i) Prepare(posts[i], i);
    for (size_t i = 0; i < count; ++i) {
      if (i + 2 * kAhead < count) FetchStorage(posts[i + 2 * kAhead]);
      if (i + kAhead < count) Prepare(posts[i + kAhead], i + kAhead);
      CountPost(posts[i], codeHashes_[i % kRing], result);
    }
  }

  void CopyVotesInto(TallyResult& result) const { names_.CopyInto(result.votesByName); }

 private:
  static constexpr size_t kAhead = 8;
  static constexpr size_t kRing = 16;  // more than kAhead hashes in flight

  static void FetchStorage(const PostRecord& post) {
    __builtin_prefetch(post.code.data());
    __builtin_prefetch(post.names.data());
  }

  // Hashes the code of post number i and starts the reads it will need.
  void Prepare(const PostRecord& post, size_t i) {
    const uint64_t hash = seenCodes_.Hash(post.code);
    codeHashes_[i % kRing] = hash;
    seenCodes_.Prefetch(hash);
    for (const std::string& name : post.names) __builtin_prefetch(name.data());
  }

  const std::vector<NameGroup>& ListedGroups() const {
    static const std::vector<NameGroup> kNoGroups;
    return listApplies_ ? options_.groups : kNoGroups;
  }

  void CountPost(const PostRecord& post, uint64_t codeHash, TallyResult& result) {
    if (!seenCodes_.Insert(post.code, codeHash)) {
      ++result.repeatedCodeVotes;
    } else if (!options_.IsInVotingWindow(post.postTime)) {
      ++result.invalidTimeVotes;
    } else if (!CountNames(post.names)) {
      ++result.tooManyNamesVotes;
    } else {
      ++result.validVotes;
    }
  }

  // Applies the names rule and, when the vote passes it, adds its names' votes.
  bool CountNames(const std::vector<std::string>& names) {
    const NameCountVerdict verdict = VerdictByCount(options_, listApplies_, names.size());
    if (verdict == NameCountVerdict::kOver) return false;
    const std::vector<uint32_t>& looked = names_.Look(names);
    if (verdict == NameCountVerdict::kCountGroups &&
        !names_.WithinGroupLimit(looked, options_.maxNamesPerVote)) {
      return false;
    }
    names_.AddVote(looked);
    return true;
  }

  const CounterOptions& options_;
  const bool listApplies_;
  SeenCodes seenCodes_;
  NameTable names_;
  uint64_t codeHashes_[kRing];
};

}  // namespace

void ThreadCache::Tally(TallyResult& result, CounterOptions options) const {
  result.Reset();
  std::vector<KeyedThread> order = KeyThreads(threads);
  SortByKey(order);
  VoteCounter counter(options, PostCount(order));
  for (const KeyedThread& entry : order) {
    const ThreadRecord& thread = *entry.thread;
    if (!thread.loaded || options.IsBeforeVotingWindow(thread.posts.back().postTime)) continue;
    counter.CountThread(thread, result);
  }
  counter.CopyVotesInto(result);
  GetLocalTime(&result.tallyTime);
}

bool CounterOptions::IsInVotingWindow(const SYSTEMTIME& t) const {
  if (t.wYear != year || t.wMonth != month || t.wDay != day) return false;
  return t.wHour != 0 && (t.wHour != 23 || t.wMinute == 0);
}

bool CounterOptions::CheckNameCount(const std::vector<std::string>& names) const {
  switch (VerdictByCount(*this, DayListApplies(*this), names.size())) {
    case NameCountVerdict::kWithin:
      return true;
    case NameCountVerdict::kOver:
      return false;
    case NameCountVerdict::kCountGroups:
      break;
  }
  std::vector<int32_t> counters(groups.size(), 0);
  for (const std::string& name : names) {
    for (size_t g = 0; g < groups.size(); ++g) {
      const std::vector<std::string>& listed = groups[g].names;
      if (std::find(listed.begin(), listed.end(), name) != listed.end()) ++counters[g];
    }
  }
  return std::none_of(counters.begin(), counters.end(),
                      [this](int32_t counter) { return counter > maxNamesPerVote; });
}
