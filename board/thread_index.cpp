// Index lines are searched byte-wise, each search starting where the previous
// one put its mark; the first search that fails rejects the line.

#include "board/thread_index.h"

#include <utility>

#include "board/env.h"
#include "board/line_text.h"
#include "board/page_fetcher.h"
#include "board/sjis_marks.h"

namespace {

constexpr std::string_view kLinkStart = "<a href=";
constexpr std::string_view kLinkEnd = "</a>";
constexpr std::string_view kTitleKeyword = "Velmora2006";
// The number in the list is followed by ":" and a blank before the title.
constexpr size_t kTitleOffset = 2;

constexpr auto npos = std::string_view::npos;

// Both title marks must begin inside [titleStart, titleEnd).
bool TitleHoldsMarks(std::string_view line, size_t titleStart, size_t titleEnd) {
  // One search for each mark is enough: when the first occurrence lies at or past titleEnd, so
  // does any later one. Both searches start at titleStart, so the marks may come in either order.
  const size_t keyword = line.find(kTitleKeyword, titleStart);
  if (keyword == npos || keyword >= titleEnd) return false;
  const size_t word = line.find(sjis::kVoteThreadWord, titleStart);
  return word != npos && word < titleEnd;
}

}  // namespace

std::string ThreadIndexAddress(const Env& env) {
  return env.boardAddress + "/vote/subback.html";
}

std::string VoteThreadAddress(const Env& env, const std::string& key) {
  return env.boardAddress + "/test/read.cgi/vote/" + key + "/";
}

bool ExtractVoteThreadKey(std::string_view line, std::string& key) {
  std::string title;
  return ExtractVoteThreadKey(line, key, title);
}

// Key and title are assigned only after the last check has passed, so a rejected line leaves both
// as they were. In <a href="11/l50">1: T (3)</a> the quote is at 8, the slash at 11 and the colon
// at 18, so the key is the two bytes from 9, "11", and the title text starts at 20 as "T (3)".
bool ExtractVoteThreadKey(std::string_view line, std::string& key, std::string& title) {
  line = UpToFirstZero(line);
  const size_t linkStart = line.find(kLinkStart);
  if (linkStart == npos) return false;
  const size_t colon = line.find(':', linkStart);
  if (colon == npos) return false;
  const size_t titleStart = colon + kTitleOffset;
  if (titleStart >= line.size()) return false;
  const size_t titleEnd = line.find(kLinkEnd, titleStart);
  if (titleEnd == npos) return false;
  if (!TitleHoldsMarks(line, titleStart, titleEnd)) return false;
  // The key runs from the link's first quote to the next slash, wherever that is. If the target
  // holds no slash, the key runs on through the closing quote to a later one, and KeyFormsAddress
  // then refuses it because of the quote.
  const size_t quote = line.find('"', linkStart);
  if (quote == npos || quote + 1 >= line.size()) return false;
  const size_t keyStart = quote + 1;
  const size_t slash = line.find('/', keyStart);
  if (slash == npos) return false;
  key.assign(line.substr(keyStart, slash - keyStart));
  // "TITLE (123)": the post count is the board's, not the title's.
  std::string_view text = line.substr(titleStart, titleEnd - titleStart);
  // Only a last bracket made wholly of digits is cut. "A (b) (12)" has open at 5 and its first
  // non-digit from 7 on at 9, the last byte, so "A (b)" remains. "A (b)" stops at the "b" and "A
  // ()" is too short to hold a digit, so both stay whole.
  const size_t open = text.rfind(" (");
  if (open != npos && text.size() > open + 3 && text.back() == ')' &&
      text.find_first_not_of("0123456789", open + 2) == text.size() - 1) {
    text = text.substr(0, open);
  }
  title.assign(text);
  return true;
}

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The percent sign is left out because KeyFormsAddress must check the two bytes after it. A zero
// byte is refused too, since the view made from the literal ends before its terminator.
bool StandsForItself(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

// An address and its title are added in the same step, so the entries of one call pair up by
// position.
void AppendVoteThreads(const Env& env, const std::vector<std::string>& lines,
                       std::vector<std::string>& addresses, std::vector<std::string>* titles,
                       std::vector<std::string>* skipped) {
  std::string key;
  std::string title;
  for (const std::string& line : lines) {
    if (!ExtractVoteThreadKey(line, key, title)) continue;
    if (KeyFormsAddress(key)) {
      addresses.push_back(VoteThreadAddress(env, key));
      if (titles) titles->push_back(title);
    } else if (skipped) {
      skipped->push_back(key);
    }
  }
}

}  // namespace

bool KeyFormsAddress(std::string_view key) {
  for (size_t at = 0; at < key.size(); ++at) {
    if (StandsForItself(key[at])) continue;
    // The length is tested before the two bytes are read: "%4" has at + 2 equal to its size of 2
    // and fails there. After a good escape, at += 2 and the loop's own step together pass its
    // three bytes.
    if (key[at] != '%' || at + 2 >= key.size() || !IsHexDigit(key[at + 1]) ||
        !IsHexDigit(key[at + 2]))
      return false;
    at += 2;
  }
  return true;
}

bool LoadThreadIndex(const Env& env, std::vector<std::string>& addresses, const char* proxy,
                     std::vector<std::string>* titles, std::vector<std::string>* skipped) {
  std::vector<std::string> lines;
  if (!FetchPageLines(env, ThreadIndexAddress(env).c_str(), lines, proxy)) return false;
  AppendVoteThreads(env, lines, addresses, titles, skipped);
  return true;
}

bool LoadThreadIndex(const Env& env, std::vector<std::string>& addresses, const char* proxy,
                     KeptThreadIndex& kept, std::vector<std::string>* titles,
                     std::vector<std::string>* skipped) {
  const std::string url = ThreadIndexAddress(env);
  // Validators describe one address only. If the board address has changed since kept was read,
  // empty ones are sent, so that an index from elsewhere is not taken for the current one.
  const PageValidators held = kept.url == url ? kept.validators : PageValidators();
  std::vector<std::string> lines;
  PageValidators fresh;
  switch (FetchPageLinesIfChanged(env, url.c_str(), held, lines, fresh, proxy)) {
    case FetchOutcome::kFailed:
      return false;
    case FetchOutcome::kNotModified:
      // Kept stays as it is here, so the next reload can ask with the same validators.
      addresses.insert(addresses.end(), kept.addresses.begin(), kept.addresses.end());
      if (titles) titles->insert(titles->end(), kept.titles.begin(), kept.titles.end());
      return true;
    case FetchOutcome::kFetched:
      break;
  }
  // The caller's list may already hold entries. With three before the call and two read, first is
  // 3 and only the entries at 3 and 4 go into kept.
  const size_t first = addresses.size();
  // Titles are collected even when the caller wants none, because a later call answered from kept
  // may ask for them. They are copied to the caller before being moved into kept.
  std::vector<std::string> readTitles;
  AppendVoteThreads(env, lines, addresses, &readTitles, skipped);
  if (titles) titles->insert(titles->end(), readTitles.begin(), readTitles.end());
  // Made whole before it replaces kept, so that validators never stand beside
  // the addresses of another version.
  KeptThreadIndex read;
  // Without validators, read stays empty and so empties kept; its blank url then matches no index
  // address, and the next call asks without conditions.
  if (!fresh.empty()) {
    read.url = url;
    read.validators = std::move(fresh);
    read.addresses.assign(addresses.begin() + static_cast<std::ptrdiff_t>(first), addresses.end());
    read.titles = std::move(readTitles);
  }
  kept = std::move(read);
  return true;
}
