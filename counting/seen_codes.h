// The codes a count has met so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "counting/text_hash.h"

namespace tally {

// The codes met so far, held as views of the cache's codes. Open addressing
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

  // Adds code, whose hash is Hash(code); false when it was already there,
  // with *seenAt (when given) set to how many codes were added before it. At
  // most one call per post of the count.
  bool Insert(std::string_view code, uint64_t hash, uint32_t* seenAt = nullptr) {
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.place == kFree) {
        codes_.push_back(code);
        slot = {tag, static_cast<uint32_t>(codes_.size())};
        return true;
      }
      if (slot.tag == tag) {
        const std::string_view seen = codes_[slot.place - 1];
        if (seen.size() == code.size() && SameBytes(seen.data(), code.data(), code.size())) {
          if (seenAt) *seenAt = slot.place - 1;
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
  std::vector<std::string_view> codes_;
};

}  // namespace tally
