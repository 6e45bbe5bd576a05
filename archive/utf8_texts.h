// The UTF-8 text of archived names and titles, each distinct text converted
// once: a season repeats the same names in every count.
#pragma once

#include <string>
#include <unordered_map>

#include "text/sjis_to_utf8.h"

class Utf8Texts {
 public:
  // The UTF-8 text of the Shift_JIS bytes sjis (U+FFFD for bytes that start
  // no character); valid while this object lives.
  const std::string& Of(const std::string& sjis) {
    auto found = converted_.find(sjis);
    if (found == converted_.end()) found = converted_.emplace(sjis, converter_.Convert(sjis)).first;
    return found->second;
  }

 private:
  SjisToUtf8 converter_;
  std::unordered_map<std::string, std::string> converted_;
};
