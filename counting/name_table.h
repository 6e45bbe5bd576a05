// The names a count meets, with their votes and groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "counting/records.h"
#include "counting/text_hash.h"

namespace tally {

// The names the count meets, each with its valid votes so far and, for the
// names of the day's list, the groups it stands in (each group once). Open
// addressing with linear probing, at most half full: nearly every look-up
// finds its name, which then takes 1.5 probes on average, and a list of
// 100 000 names costs 16 MiB of slots rather than twice that. A slot is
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

  static size_t SizeFor(size_t names) { return TableSizeFor(names); }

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

}  // namespace tally
