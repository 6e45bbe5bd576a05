// The names a count meets, with their votes and groups.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counting/records.h"
#include "counting/text_hash.h"

namespace tally {

// The names the count meets, each with its valid votes so far and, for the
// names of the day's list, the groups it stands in (each group once). The
// names are entries in the order first met; an open-addressing index with
// linear probing, at most half full, maps a name to its entry. An index slot
// is 8 bytes (the entry's number and 32 bits of the name's hash, so that a
// probe mostly settles without reading the entry) and an entry 24, so a list
// of 100 000 names costs about 5 MiB. The table holds no text of its own: a
// listed name is a view into the groups given to the constructor, another
// name a view into the vote that brought it; both must outlive the table.
class NameTable {
 public:
  explicit NameTable(const std::vector<NameGroup>& listed) : groupCounters_(listed.size(), 0) {
    size_t names = 0;
    for (const NameGroup& group : listed) names += group.names.size();
    Resize(names);
    std::vector<std::pair<uint32_t, uint32_t>> memberships;  // entry, group
    memberships.reserve(names);
    for (uint32_t g = 0; g < listed.size(); ++g) {
      for (const std::string& name : listed[g].names) memberships.emplace_back(Find(name), g);
    }
    std::sort(memberships.begin(), memberships.end());
    memberships.erase(std::unique(memberships.begin(), memberships.end()), memberships.end());
    groups_.reserve(memberships.size());
    for (const auto& [entry, group] : memberships) {
      Entry& named = entries_[entry];
      if (named.groupCount++ == 0) named.firstGroup = static_cast<uint32_t>(groups_.size());
      groups_.push_back(group);
    }
  }

  // The entries of one vote's names; valid until the next call.
  const std::vector<uint32_t>& Look(const NameList& names) {
    if (TableSizeFor(entries_.size() + names.size()) > index_.size())
      Resize(entries_.size() + names.size());
    looked_.clear();
    for (const std::string_view name : names) looked_.push_back(Find(name));
    return looked_;
  }

  // The entries of the names last given to Look.
  const std::vector<uint32_t>& Looked() const { return looked_; }

  // The lowest index of a group that holds more than limit of the looked-up
  // names; -1 when no group does.
  int32_t FirstGroupOver(const std::vector<uint32_t>& looked, int32_t limit) {
    uint32_t first = UINT32_MAX;
    for (uint32_t entry : looked) {
      for (uint32_t g : GroupsOf(entry)) {
        if (++groupCounters_[g] > limit && g < first) first = g;
      }
    }
    for (uint32_t entry : looked) {
      for (uint32_t g : GroupsOf(entry)) groupCounters_[g] = 0;
    }
    return first == UINT32_MAX ? -1 : static_cast<int32_t>(first);
  }

  void AddVote(const std::vector<uint32_t>& looked) {
    for (uint32_t entry : looked) ++entries_[entry].votes;
  }

  // Every name with at least one valid vote, added in the map's own order so
  // that each insertion lands at the end without a search.
  void CopyInto(std::map<std::string, int32_t>& votesByName) const {
    std::vector<std::pair<std::string_view, int32_t>> voted;
    for (const Entry& entry : entries_) {
      if (entry.votes > 0)
        voted.emplace_back(std::string_view(entry.data, entry.size), entry.votes);
    }
    std::sort(voted.begin(), voted.end());
    for (const auto& [name, votes] : voted) {
      votesByName.emplace_hint(votesByName.end(), name, votes);
    }
  }

 private:
  struct Entry {
    const char* data;
    uint32_t size;
    int32_t votes;
    uint32_t firstGroup;  // the groups are groups_[firstGroup .. + groupCount)
    uint32_t groupCount;
  };

  // An index slot: the hash's upper half, then the entry's number + 1; 0 is free.
  static uint64_t SlotOf(uint64_t hash, size_t entry) {
    return (hash & 0xFFFFFFFF00000000ull) | (entry + 1);
  }

  std::span<const uint32_t> GroupsOf(uint32_t entry) const {
    const Entry& named = entries_[entry];
    return {groups_.data() + named.firstGroup, named.groupCount};
  }

  // The entry of name, added with no votes and no groups when absent. The
  // index must have room for one more name.
  uint32_t Find(std::string_view name) {
    const uint64_t hash = hash_(name);
    const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const uint64_t slot = index_[at];
      if (slot == 0) {
        index_[at] = SlotOf(hash, entries_.size());
        entries_.push_back({name.data(), static_cast<uint32_t>(name.size()), 0, 0, 0});
        return static_cast<uint32_t>(entries_.size() - 1);
      }
      if ((slot & 0xFFFFFFFF00000000ull) != tag) continue;
      const uint32_t entry = static_cast<uint32_t>(slot) - 1;
      const Entry& named = entries_[entry];
      if (named.size == name.size() && SameBytes(named.data, name.data(), name.size()))
        return entry;
    }
  }

  // An index for names at most half full, with every entry placed again; the
  // entries get room for as many, so neither grows on its own.
  void Resize(size_t names) {
    index_.assign(TableSizeFor(names), 0);
    mask_ = index_.size() - 1;
    entries_.reserve(index_.size() / 2);
    for (size_t entry = 0; entry < entries_.size(); ++entry) {
      const uint64_t hash = hash_({entries_[entry].data, entries_[entry].size});
      size_t at = hash & mask_;
      while (index_[at] != 0) at = (at + 1) & mask_;
      index_[at] = SlotOf(hash, entry);
    }
  }

  TextHash hash_;
  std::vector<uint64_t> index_;
  size_t mask_ = 0;
  std::vector<Entry> entries_;
  std::vector<uint32_t> groups_;
  std::vector<int32_t> groupCounters_;  // all 0 between calls
  std::vector<uint32_t> looked_;
};

}  // namespace tally
