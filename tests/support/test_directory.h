// A fresh directory for one test: made empty under the system's temporary
// directory, and removed with everything in it when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class TestDirectory {
 public:
  // The directory's name starts with "velmora-" + purpose; mkdtemp makes it
  // unique, so tests that run at once never share one.
  explicit TestDirectory(const std::string& purpose) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("velmora-" + purpose + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    path_ = pattern;
  }
  ~TestDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A path inside the directory.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
