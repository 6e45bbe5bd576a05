// Headless Chromium for the tests that read back the pages the programs write
// (scripts/install-deps installs Debian's chromium and a Japanese font).
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

inline constexpr const char* kChromium = "/usr/bin/chromium";

struct ChromiumRun {
  std::string out;  // its stdout: the DOM with --dump-dom
  int status = -1;  // its exit code; -1 when it had not ended in time
  std::string err;
};

// Runs Chromium headless on file://page with extra arguments (--dump-dom,
// --screenshot=FILE, ...) and a profile of its own in profileDir. It asks
// nothing of the network beside the page. Chromium refuses to sandbox a root
// process, so the sandbox is switched off only when the test runs as root.
inline ChromiumRun RunHeadlessChromium(const std::vector<std::string>& extra,
                                       const std::string& page,
                                       const std::filesystem::path& profileDir) {
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profileDir.string()};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("file://" + page);
  ChildProcess chromium(kChromium, args, ChildOptions::CapturingStderr());
  ChromiumRun run;
  run.out = chromium.ReadAll(std::chrono::seconds(60));
  run.status = chromium.Wait(std::chrono::seconds(30));
  run.err = chromium.StderrText();
  return run;
}

// What Chromium serialises for text and attribute values: "&", "<" and ">"
// escaped, everything else as it stands.
inline std::string AsDomText(const std::string& utf8) {
  std::string out;
  for (const char c : utf8) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}
