/*
 * Converts the list of drawn files between its text form and a map keyed by path. ReadDrawnFiles
 * lets a line in only if it parses whole and IsDrawnPath accepts its path, and WriteDrawnFiles
 * writes the map back in path order.
 */
#include "archive/drawn_files.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "files/output_file.h"

DrawnFile DrawnFileOf(std::string_view bytes, uint64_t inputs) {
  // A digest of 0 means "not known", so a page never has it.
  const uint64_t digest = std::hash<std::string_view>{}(bytes);
  return {digest == 0 ? 1 : digest, bytes.size(), inputs};
}

bool IsDrawnPath(std::string_view path) {
  if (path.empty()) return false;
  size_t start = 0;
  for (;;) {
    // The last part has no slash after it, so its end is the end of the path. "a/" fails because
    // its second part is empty, and "a/../b" because a part starts with a dot.
    const size_t end = std::min(path.find('/', start), path.size());
    if (end == start || path[start] == '.') return false;
    for (size_t i = start; i < end; ++i) {
      const char c = path[i];
      const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                         (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '.';
      if (!plain) return false;
    }
    if (end == path.size()) return true;
    start = end + 1;
  }
}

bool ReadDrawnFiles(const std::string& dir, DrawnFiles* files, std::string* error) {
  files->clear();
  const std::string path = dir + "/" + kDrawnFilesName;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return true;
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    char name[4096];
    uint64_t digest = 0, size = 0, inputs = 0;
    // A line shorter than the buffer cannot hold a path that "%4095s" would cut short.
    if (line.size() >= sizeof name) continue;
    if (std::sscanf(line.c_str(), "%16" SCNx64 " %" SCNu64 " %16" SCNx64 " %4095s", &digest, &size,
                    &inputs, name) != 4) {
      continue;
    }
    if (IsDrawnPath(name)) (*files)[name] = {digest, size, inputs};
  }
  // The loop also ends on a read error, and a list read halfway must not pass for the whole one.
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool WriteDrawnFiles(const std::string& dir, const DrawnFiles& files, std::string* error) {
  std::string text;
  for (const auto& [path, file] : files) {
    // The longest text is 16 + 1 + 20 + 1 + 16 + 1 = 55 characters, and the closing null still
    // fits.
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%016" PRIx64 " %" PRIu64 " %016" PRIx64 " ",
                  file.digest, file.size, file.inputs);
    text += numbers;
    text += path;
    text += '\n';
  }
  return WriteOutputFile(
      dir + "/" + kDrawnFilesName,
      [&](std::FILE* out) { return std::fwrite(text.data(), 1, text.size(), out) == text.size(); },
      error);
}
