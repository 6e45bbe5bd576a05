/*
 * Turns setting text into a FaultSetting and back, and picks for each page request whether that
 * setting strikes it. Parsing splits the text into words, takes the first as the kind and
 * recognises the rest by their form. Decide is the per-request path: it takes a number, copies the
 * current setting under the mutex, filters by page class, then compares a draw made from seed and
 * number with the rate. Set may swap the setting between requests without restarting the
 * numbering.
 */
#include "tools/board-sim/fault_injector.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "tools/board-sim/sim_random.h"

namespace boardsim {

namespace {

std::vector<std::string> Words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::optional<int> WholeNumber(const std::string& word) {
  int value = 0;
  // from_chars stops at the first character that doesn't fit, so the end check is what turns away
  // "1.5" or "5x"; a value too big for int is reported through ec.
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<double> Fraction(const std::string& word) {
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  if (word.empty() || end != word.c_str() + word.size()) return std::nullopt;
  return value;
}

bool Applies(FaultPaths paths, PageClass page) {
  switch (paths) {
    case FaultPaths::kAll:
      return true;
    case FaultPaths::kIndex:
      return page == PageClass::kIndex;
    case FaultPaths::kThreads:
      return page == PageClass::kThread;
    case FaultPaths::kNameList:
      return page == PageClass::kNameList;
  }
  return false;
}

}  // namespace

std::optional<FaultKind> ParseFaultKind(std::string_view word) {
  if (word == "none") return FaultKind::kNone;
  if (word == "status") return FaultKind::kStatus;
  if (word == "stall") return FaultKind::kStall;
  if (word == "reset") return FaultKind::kReset;
  if (word == "trickle") return FaultKind::kTrickle;
  if (word == "badgzip") return FaultKind::kCorruptGzip;
  return std::nullopt;
}

std::optional<FaultPaths> ParseFaultPaths(std::string_view word) {
  if (word == "all") return FaultPaths::kAll;
  if (word == "index") return FaultPaths::kIndex;
  if (word == "threads") return FaultPaths::kThreads;
  if (word == "namelist") return FaultPaths::kNameList;
  return std::nullopt;
}

// These words must stay the ones ParseFaultKind accepts, since FormatFaultSetting writes them and
// its text is parsed again.
std::string_view FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kNone:
      return "none";
    case FaultKind::kStatus:
      return "status";
    case FaultKind::kStall:
      return "stall";
    case FaultKind::kReset:
      return "reset";
    case FaultKind::kTrickle:
      return "trickle";
    case FaultKind::kCorruptGzip:
      return "badgzip";
  }
  return "none";
}

std::string_view FaultPathsName(FaultPaths paths) {
  switch (paths) {
    case FaultPaths::kAll:
      return "all";
    case FaultPaths::kIndex:
      return "index";
    case FaultPaths::kThreads:
      return "threads";
    case FaultPaths::kNameList:
      return "namelist";
  }
  return "all";
}

std::optional<FaultSetting> ParseFaultSetting(std::string_view text, std::string* error) {
  // A caller may pass a null error pointer when the reason doesn't matter.
  const auto fail = [error](std::string reason) -> std::optional<FaultSetting> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  const std::vector<std::string> words = Words(text);
  if (words.empty()) return fail("empty fault setting");
  const auto kind = ParseFaultKind(words[0]);
  if (!kind) return fail("unknown fault kind '" + words[0] + "'");
  FaultSetting setting;
  setting.kind = *kind;
  if (setting.kind == FaultKind::kNone) {
    if (words.size() > 1) return fail("'none' takes no arguments");
    return setting;
  }
  // Words are told apart by form, and a later word of the same sort overwrites an earlier one:
  // "status 404 500" ends with 500.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (const auto paths = ParseFaultPaths(word)) {
      // Whole numbers below 100 fall through to the rate, so "1" means every request; "50" fits
      // neither branch and is rejected.
      setting.paths = *paths;
    } else if (const auto code = WholeNumber(word); code && *code >= 100) {
      if (*code < 200 || *code > 599) return fail("status out of 200..599: " + word);
      setting.status = *code;
    } else if (const auto rate = Fraction(word); rate && *rate >= 0.0 && *rate <= 1.0) {
      setting.rate = *rate;
    } else {
      return fail("not a status, rate or path set: '" + word + "'");
    }
  }
  return setting;
}

std::string FormatFaultSetting(const FaultSetting& setting) {
  if (setting.kind == FaultKind::kNone) return "none";
  char text[96];
  if (setting.kind == FaultKind::kStatus) {
    // %g keeps six significant digits, so a rate of 0.1234567 is written as 0.123457. Passing
    // data() to %s relies on the names being string literals, which end in a null.
    std::snprintf(text, sizeof text, "status %d %g %s", setting.status, setting.rate,
                  FaultPathsName(setting.paths).data());
  } else {
    std::snprintf(text, sizeof text, "%s %g %s", FaultKindName(setting.kind).data(), setting.rate,
                  FaultPathsName(setting.paths).data());
  }
  return text;
}

void FaultInjector::Set(const FaultSetting& setting) {
  std::lock_guard lock(mutex_);
  setting_ = setting;
}

FaultSetting FaultInjector::Get() const {
  std::lock_guard lock(mutex_);
  return setting_;
}

FaultSetting FaultInjector::Decide(PageClass page) {
  // The number is taken before any test, so requests the fault can't hit still advance the
  // sequence.
  const uint64_t number = requests_.fetch_add(1);
  // Get locks the mutex itself, so it must not be held here. The copy keeps kind, paths and rate
  // consistent if Set runs meanwhile.
  const FaultSetting setting = Get();
  if (setting.kind == FaultKind::kNone || !Applies(setting.paths, page)) return FaultSetting{};
  // The seed is mixed before the XOR; otherwise seeds 42 and 43 would share draws, as 42 ^ 1
  // equals 43 ^ 0.
  const double draw = UnitFromBits(SplitMix64(SplitMix64(seed_) ^ number));
  if (draw >= setting.rate) return FaultSetting{};
  return setting;
}

}  // namespace boardsim
