// Hashing and comparing the short byte strings of codes and names, for the
// count's own open-addressing tables.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tally {

template <typename Unsigned>
inline Unsigned Load(const char* bytes) {
  Unsigned word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The bytes of a text shorter than 8 bytes, as one word; texts of one size
// give equal words exactly when their bytes are equal.
inline uint64_t ShortWord(const char* bytes, size_t size) {
  if (size >= 4) return uint64_t{Load<uint32_t>(bytes)} << 32 | Load<uint32_t>(bytes + size - 4);
  if (size == 0) return 0;
  return uint64_t{static_cast<unsigned char>(bytes[0])} << 16 |
         uint64_t{static_cast<unsigned char>(bytes[size / 2])} << 8 |
         static_cast<unsigned char>(bytes[size - 1]);
}

// Equality of two texts of the same size, word by word (the last word
// overlapping the one before), inline for the short texts of codes and names.
inline bool SameBytes(const char* a, const char* b, size_t size) {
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
inline size_t TableSizeFor(size_t members) {
  size_t size = 16;
  while (size < 2 * members) size *= 2;
  return size;
}

}  // namespace tally
