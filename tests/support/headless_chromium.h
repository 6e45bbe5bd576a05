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

// The texts of the page's labels, in document order: the title, headings
// (h1 to h4), table headers, summaries and paragraphs, each with its inner
// tags taken out. Pages of one count in two languages give the same list,
// item by item, of what differs only in language.
inline std::vector<std::string> LabelTextsOf(const std::string& dom) {
  std::vector<std::string> texts;
  static const char* const kTags[] = {"title", "h1", "h2", "h3", "h4", "th", "summary", "p"};
  for (size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1)) {
    for (const char* tag : kTags) {
      const std::string open = std::string("<") + tag;
      if (dom.compare(at, open.size(), open) != 0) continue;
      const char after = at + open.size() < dom.size() ? dom[at + open.size()] : '\0';
      if (after != '>' && after != ' ') continue;
      const size_t start = dom.find('>', at);
      const size_t end = dom.find(std::string("</") + tag + ">", start);
      if (start == std::string::npos || end == std::string::npos) break;
      std::string text;
      bool inTag = false;
      for (size_t i = start + 1; i < end; ++i) {
        if (dom[i] == '<') inTag = true;
        if (!inTag) text += dom[i];
        if (dom[i] == '>') inTag = false;
      }
      texts.push_back(text);
      break;
    }
  }
  return texts;
}

// Whether text holds a word of English: two ASCII letters in a row, outside
// character references such as "&lt;".
inline bool HasEnglishWord(const std::string& text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '&') {
      const size_t end = text.find(';', i);
      if (end != std::string::npos) i = end;
      continue;
    }
    if (letter(text[i]) && letter(text[i + 1])) return true;
  }
  return false;
}
