/*
 * Writes the difference between two vote tables as bytes and applies such bytes to a table again.
 * Both directions are one merge pass over vectors in rising order of id, so unsorted or repeated
 * ids would break them. The encoder's lastId and the decoder's id move alike, entry by entry,
 * which lets an entry store only the step.
 */
#include "archive/vote_changes.h"

#include <limits>

namespace {

void PutNumber(std::string& out, uint64_t value) {
  // Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
  // 0x02.
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

bool TakeNumber(std::string_view& in, uint64_t* value) {
  uint64_t result = 0;
  for (int shift = 0; shift < 64 && !in.empty(); shift += 7) {
    const auto byte = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    result |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

void PutEntry(std::string& out, int64_t* lastId, int64_t id, uint64_t value) {
  PutNumber(out, static_cast<uint64_t>(id - *lastId));
  PutNumber(out, value);
  *lastId = id;
}

}  // namespace

std::string EncodeVoteChanges(const VotesById& base, const VotesById& votes) {
  std::string out;
  int64_t lastId = 0;
  size_t b = 0;
  size_t v = 0;
  while (b < base.size() || v < votes.size()) {
    // Base 3:5, 7:2 and votes 3:5, 9:4 give the numbers 7 0 2 5: name 7 removed, then name 9, two
    // further on, with 4 votes plus 1.
    if (v == votes.size() || (b < base.size() && base[b].first < votes[v].first)) {
      PutEntry(out, &lastId, base[b++].first, 0);
    } else if (b == base.size() || votes[v].first < base[b].first) {
      PutEntry(out, &lastId, votes[v].first, static_cast<uint64_t>(votes[v].second) + 1);
      ++v;
    } else {
      if (base[b].second != votes[v].second) {
        PutEntry(out, &lastId, votes[v].first, static_cast<uint64_t>(votes[v].second) + 1);
      }
      ++b;
      ++v;
    }
  }
  return out;
}

bool ApplyVoteChanges(std::string_view changes, VotesById* votes) {
  VotesById merged;
  merged.reserve(votes->size());
  size_t b = 0;
  int64_t id = 0;
  bool first = true;
  while (!changes.empty()) {
    uint64_t step = 0;
    uint64_t value = 0;
    if (!TakeNumber(changes, &step) || !TakeNumber(changes, &value)) return false;
    // Only the first step may be 0, for id 0. The step is checked before it is added, so id cannot
    // overflow; value may pass the int32_t maximum by 1, since votes are stored plus 1.
    if ((!first && step == 0) ||
        step > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - id) ||
        value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1) {
      return false;
    }
    first = false;
    id += static_cast<int64_t>(step);
    while (b < votes->size() && (*votes)[b].first < id) merged.push_back((*votes)[b++]);
    const bool held = b < votes->size() && (*votes)[b].first == id;
    if (value == 0 && !held) return false;
    // Skips the old pair, so that a new value replaces it and a removal leaves nothing.
    if (held) ++b;
    if (value > 0) merged.emplace_back(id, static_cast<int32_t>(value - 1));
  }
  while (b < votes->size()) merged.push_back((*votes)[b++]);
  *votes = std::move(merged);
  return true;
}
