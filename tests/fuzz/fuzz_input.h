// What every fuzz target needs to turn libFuzzer's bytes into the counter's
// inputs: page lines cut as the page fetcher cuts a body, and a reader that
// takes small values from the front of the input and never fails (an input
// that runs dry reads as zeros).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The body cut at every line feed, the line feed dropped, a carriage return
// kept, no empty last line after a final line feed: the lines a fetch yields.
inline std::vector<std::string> CutIntoLines(std::string_view body) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    const size_t end = body.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(body.substr(start));
      break;
    }
    lines.emplace_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The same lines as views into body, for a target whose code under test takes
// views: no line is copied.
inline std::vector<std::string_view> CutIntoLineViews(std::string_view body) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < body.size()) {
    const size_t end = std::min(body.find('\n', start), body.size());
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Reads values from the front of the input. Owns nothing: the input must
// outlive the reader.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }

  uint8_t Byte() { return empty() ? 0 : data_[position_++]; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  int32_t Int32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    int32_t signedValue;
    std::memcpy(&signedValue, &value, sizeof value);
    return signedValue;
  }
  bool Bit() { return (Byte() & 1) != 0; }
  // A number in 0 .. bound - 1 (bound > 0).
  size_t Below(size_t bound) { return Byte() % bound; }
  // The rest of the input.
  std::string_view Rest() {
    const size_t from = empty() ? size_ : position_;
    position_ = size_;
    return {reinterpret_cast<const char*>(data_) + from, size_ - from};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace fuzz

// A target that finds a result it must not give stops the run here, so that
// libFuzzer (or the replay) reports the input as a finding.
#define FUZZ_CHECK(condition)                                              \
  do {                                                                     \
    if (!(condition)) ::fuzz::CheckFailed(#condition, __FILE__, __LINE__); \
  } while (0)

namespace fuzz {
[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);
}  // namespace fuzz
