// What the fetcher's tests share: a fetch that captures its counter, the
// counter's fields read back, a fixture without proxies from the
// environment that holds the fetches' Env, a gate for held answers,
// and logs of the targets asked and the failures told.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/page_fetcher.h"
#include "tests/support/loopback_server.h"
#include "tests/support/output_capture.h"

namespace page_fetcher_test {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Longest time a test server holds back a response; far above the shortened
// limits, so a fetch that is not cut off ends with a complete page instead.
constexpr auto kHold = 5s;

struct FetchOutcome {
  bool ok;
  std::string printed;
};

inline FetchOutcome Fetch(const Env& env, const std::string& url, Lines& lines,
                          const char* proxy = nullptr) {
  StdoutCapture capture;
  const bool ok = FetchPageLines(env, url.c_str(), lines, proxy);
  return {ok, capture.Finish()};
}

inline std::string CounterField(int kilobytes) {
  char field[32];
  std::snprintf(field, sizeof field, "%3dK\b\b\b\b", kilobytes);
  return field;
}

// The counts shown, or nothing when the text holds anything but counter fields.
inline std::optional<std::vector<int>> CounterValues(std::string_view printed) {
  constexpr std::string_view kEnd = "K\b\b\b\b";
  std::vector<int> values;
  while (!printed.empty()) {
    const size_t end = printed.find(kEnd);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view number = printed.substr(0, end);
    number.remove_prefix(std::min(number.find_first_not_of(' '), number.size()));
    int value = 0;
    const auto [last, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || last != number.data() + number.size()) return std::nullopt;
    const size_t fieldSize = end + kEnd.size();
    if (printed.substr(0, fieldSize) != CounterField(value)) return std::nullopt;
    values.push_back(value);
    printed.remove_prefix(fieldSize);
  }
  return values;
}

// Sets or removes an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const char* value) {
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

// Every test runs without proxies from the environment, its fetches reading
// env_ (the default limits until the test sets others).
class PageFetcherTest : public testing::Test {
 protected:
  // A test server may still write to a connection that a fetch has dropped.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  Env env_;

 private:
  ScopedEnv httpProxy_{"http_proxy", nullptr};
  ScopedEnv allProxy_{"all_proxy", nullptr};
  ScopedEnv allProxyUpper_{"ALL_PROXY", nullptr};
  ScopedEnv noProxy_{"no_proxy", nullptr};
  ScopedEnv noProxyUpper_{"NO_PROXY", nullptr};
};

// A gate that handlers wait at until the test opens it, or at most kHold.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(lock_);
    opened_.wait_for(lock, kHold, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A loopback server whose handlers may wait at its gate; the gate opens before
// the server stops, so no handler outlives the test.
struct HoldingServer {
  ~HoldingServer() {
    gate.Open();
    loop.Stop();
  }
  Gate gate;
  LoopbackServer loop;
};

// What a caller held before a fetch that fails, which must leave it so.
inline const Lines kHeldLines{"held", "lines\r", ""};

// Pages of many lines, and the body they are cut from.
inline Lines ManyLines() {
  Lines lines;
  for (int i = 0; i < 6000; ++i) lines.push_back("row " + std::to_string(i) + " \x81\x97\r");
  return lines;
}

inline std::string Joined(const Lines& lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\n";
  return body;
}

// Records the request target of every request a server answers.
class TargetLog {
 public:
  void Add(const std::string& target) {
    std::lock_guard<std::mutex> lock(lock_);
    targets_.push_back(target);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(lock_);
    return std::exchange(targets_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::string> targets_;
};

// Collects what the failure observer is told, for one test.
class FailureLog {
 public:
  FailureLog() {
    std::lock_guard<std::mutex> lock(lock_);
    failures_.clear();
    SetFetchFailureObserver(&Record);
  }
  ~FailureLog() { SetFetchFailureObserver(nullptr); }
  FailureLog(const FailureLog&) = delete;
  FailureLog& operator=(const FailureLog&) = delete;

  // The failure of the last fetch reaches the observer once its step ends.
  std::vector<FetchFailure> Take() {
    {
      StdoutCapture step;
      EndFailedStep();
      EXPECT_EQ(step.Finish(), "FAILED\n");
    }
    std::lock_guard<std::mutex> lock(lock_);
    return std::exchange(failures_, {});
  }

 private:
  static void Record(const FetchFailure& failure) {
    std::lock_guard<std::mutex> lock(lock_);
    failures_.push_back(failure);
  }
  static inline std::mutex lock_;
  static inline std::vector<FetchFailure> failures_;
};

}  // namespace page_fetcher_test
