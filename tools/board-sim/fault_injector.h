// Which requests fail, and how. A fault setting names the kind of failure, its
// HTTP status (for "status"), the share of requests it hits and the pages it
// applies to. Which of the matching requests fail is decided from the seed and
// the request's number alone, so a run can be repeated exactly.
//
// Setting text (the --fault options and the control endpoint's body):
//   "none" | KIND [CODE] [RATE] [PATHS]   in any order after KIND, where
//   KIND is status|stall|reset|trickle|badgzip, CODE a final HTTP status 200..599, RATE a
//   number in 0..1 and PATHS all|index|threads|namelist.
// Defaults: CODE 503, RATE 1, PATHS all.
//
// Thread-safe: the server's handler threads call Decide concurrently while
// the control endpoint calls Set.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim {

// kCorruptGzip: the body goes out as a gzip stream that breaks after its
// header, whatever the client accepts.
enum class FaultKind { kNone, kStatus, kStall, kReset, kTrickle, kCorruptGzip };
enum class FaultPaths { kAll, kIndex, kThreads, kNameList };
enum class PageClass { kIndex, kThread, kNameList };

struct FaultSetting {
  FaultKind kind = FaultKind::kNone;
  int status = 503;
  double rate = 1.0;
  FaultPaths paths = FaultPaths::kAll;
};

std::optional<FaultKind> ParseFaultKind(std::string_view word);  // includes "none"
std::optional<FaultPaths> ParseFaultPaths(std::string_view word);
std::string_view FaultKindName(FaultKind kind);
std::string_view FaultPathsName(FaultPaths paths);

// Parses setting text; on failure returns nullopt and sets *error to a reason.
std::optional<FaultSetting> ParseFaultSetting(std::string_view text, std::string* error);
// The canonical text of a setting, e.g. "status 503 1 threads" or "none".
std::string FormatFaultSetting(const FaultSetting& setting);

class FaultInjector {
 public:
  FaultInjector(uint64_t seed, FaultSetting setting) : seed_(seed), setting_(setting) {}

  void Set(const FaultSetting& setting);
  FaultSetting Get() const;

  // Numbers this page request (every page request takes the next number,
  // whether or not it fails) and returns the fault it suffers: the setting when
  // it applies to the page class and the request is among the chosen share,
  // else a setting of kind kNone.
  FaultSetting Decide(PageClass page);

 private:
  const uint64_t seed_;
  mutable std::mutex mutex_;
  FaultSetting setting_;
  std::atomic<uint64_t> requests_{0};
};

}  // namespace boardsim
