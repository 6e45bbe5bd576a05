// How the board's lines are read: as text that ends at its first zero byte,
// the way a C string of the line would end.
#pragma once

#include <cstring>
#include <string_view>

inline std::string_view UpToFirstZero(std::string_view line) {
  const void* zero = std::memchr(line.data(), '\0', line.size());
  return zero ? line.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - line.data()))
              : line;
}
