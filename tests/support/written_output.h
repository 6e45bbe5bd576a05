// The bytes that a writer of an open stream puts out, for a test's comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

// Runs write on a fresh temporary stream and returns what it wrote. A stream
// that cannot be made, or a write that returns false, fails the test (the text
// written so far is still returned).
inline std::string Written(const std::function<bool(std::FILE*)>& write) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (!file) return "";
  EXPECT_TRUE(write(file));
  std::rewind(file);
  std::string text;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  std::fclose(file);
  return text;
}
