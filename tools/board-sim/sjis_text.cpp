#include "tools/board-sim/sjis_text.h"

#include <array>
#include <vector>

namespace boardsim::sjis {

namespace {

constexpr std::array<std::string_view, 7> kDayMarks = {
    "\x93\xFA",  // Sunday
    "\x8C\x8E", "\x89\xCE", "\x90\x85", "\x96\xD8", "\x8B\xE0",
    "\x93\x79",  // Saturday
};

// Katakana 0x83 0x41 to 0x83 0x93 without the trail bytes that are ASCII
// brackets or backslash, and without 0x81, which could begin a two-byte mark
// together with the next character's lead byte.
std::vector<std::string> BuildKatakana() {
  std::vector<std::string> out;
  for (int trail = 0x41; trail <= 0x93; ++trail) {
    if (trail == 0x5B || trail == 0x5C || trail == 0x5D || trail == 0x7F || trail == 0x81) continue;
    out.push_back(std::string{'\x83', static_cast<char>(trail)});
  }
  return out;
}

const std::vector<std::string>& KatakanaTable() {
  static const std::vector<std::string> table = BuildKatakana();
  return table;
}

constexpr std::array<std::string_view, 10> kPhrases = {
    "\x82\xE6\x82\xEB\x82\xB5\x82\xAD",          // "yoroshiku" in hiragana
    "\x82\xAA\x82\xF1\x82\xCE\x82\xC1\x82\xC4",  // "ganbatte"
    "\x82\xA8\x82\xCD\x82\xE6\x82\xA4",          // "ohayou"
    "\x82\xA2\x82\xC1\x82\xD2\x82\xE5\x82\xA4",  // "ippyou"
    "\x82\xAB\x82\xE5\x82\xA4\x82\xE0",          // "kyoumo"
    "\x82\xDC\x82\xBE\x82\xA9\x82\xC8",          // "madakana"
    "\x82\xA2\x82\xA2\x82\xCB",                  // "iine"
    "vote",
    "(^^)",
    "ok",
};

}  // namespace

std::string_view DayMark(int weekday) {
  return kDayMarks.at(static_cast<size_t>(weekday % 7));
}

size_t KatakanaCount() {
  return KatakanaTable().size();
}

std::string_view Katakana(size_t index) {
  return KatakanaTable().at(index % KatakanaCount());
}

size_t PhraseCount() {
  return kPhrases.size();
}

std::string_view Phrase(size_t index) {
  return kPhrases.at(index % kPhrases.size());
}

}  // namespace boardsim::sjis
