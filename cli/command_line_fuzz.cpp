// Fuzzes velmora-count's command line: the input is argv after the program
// name, arguments separated by zero bytes. Parsing must end in settings or an
// exit code, never a crash or an escaping exception; settings must keep to the
// values the options allow. What CLI11 prints goes nowhere.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

bool OneOf(int value, std::initializer_list<int> allowed) {
  for (int a : allowed) {
    if (a == value) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"velmora-count"};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start <= input.size();) {
    const size_t end = std::min(input.find('\0', start), input.size());
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  if (size == 0) args.pop_back();

  static NullBuffer null;
  std::streambuf* const out = std::cout.rdbuf(&null);
  std::streambuf* const err = std::cerr.rdbuf(&null);
  const ParsedCommandLine parsed =
      ParseCommandLine(args, "http://127.0.0.1:8606", "http://127.0.0.1:8606/");
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);

  if (!parsed.settings) {
    FUZZ_CHECK(parsed.exitCode == 0 || parsed.exitCode == 2);
    return 0;
  }
  const CommandLine& line = *parsed.settings;
  FUZZ_CHECK(OneOf(line.newInterval, {15, 30, 45, 60}));
  FUZZ_CHECK(OneOf(line.oldInterval, {30, 60, 90, 120}));
  for (long seconds :
       {line.connectTimeoutSeconds, line.stallTimeoutSeconds, line.totalTimeoutSeconds}) {
    FUZZ_CHECK(seconds >= 1 && seconds <= kLongestTimeLimitSeconds);
  }
  FUZZ_CHECK(!line.outputPath.empty());
  FUZZ_CHECK(line.boardAddress.rfind("http", 0) == 0 && line.boardAddress.back() != '/');
  FUZZ_CHECK(line.nameListSiteAddress.back() == '/');

  SYSTEMTIME today{};
  today.wYear = 2006;
  today.wMonth = 7;
  today.wDay = 1;
  std::vector<std::string> notes;
  const CounterOptions options = ToCounterOptions(line, today, &notes);
  FUZZ_CHECK(options.useProxy == line.proxy.has_value());
  FUZZ_CHECK(options.newThreadInterval == line.newInterval);
  return 0;
}
