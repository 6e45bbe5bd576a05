// Authentication codes for the generated day. A fresh code never gives the
// counter's code key of another code of the day: no two fresh codes share
// their first 18 bytes, which is all of a code that the 20-byte key can hold.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "tools/board-sim/sim_random.h"

namespace boardsim {

// Code bytes the key holds after "[[".
inline constexpr size_t kCodeBytesInKey = 18;
// Bytes between the brackets of an ordinary code: exactly the key with "]]".
inline constexpr size_t kRegularCodeBytes = 16;

class CodeMaker {
 public:
  explicit CodeMaker(SimRandom& rng) : rng_(rng) {}

  // A fresh code of `length` bytes (at least 2): letters and digits with one "-".
  std::string Fresh(size_t length);
  std::string FreshRegular() { return Fresh(kRegularCodeBytes); }
  std::string FreshShort();  // 5 to 12 bytes
  std::string FreshLong();   // 20 to 24 bytes

  // A fresh code that equals base in its first `keep` bytes and differs in
  // the byte after them; base must be longer than keep.
  std::string FreshVariant(const std::string& base, size_t keep);

  // A code equal to base in its first 18 bytes and different after them (the
  // counter cannot tell the two apart); base must be longer than 18 bytes.
  std::string SameKeyVariant(const std::string& base);

  // Reserves the key of a code made elsewhere; false when a code of the day
  // holds it already.
  bool Claim(const std::string& code);
  char CodeChar();

 private:
  SimRandom& rng_;
  std::set<std::string> prefixes_;
};

}  // namespace boardsim
