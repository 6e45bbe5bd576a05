// The board's thread index: finds the contest's vote threads by their titles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "board/env.h"
#include "counting/records.h"

// env.boardAddress + "/vote/subback.html".
std::string ThreadIndexAddress(const Env& env);
// env.boardAddress + "/test/read.cgi/vote/" + key + "/".
std::string VoteThreadAddress(const Env& env, const std::string& key);

// Reads env's index page (through proxy; nullptr means none) and appends to
// addresses the address of every listed thread whose title holds both
// "Velmora2006" and the vote-thread word, in page order (a thread listed twice
// appears twice), and to titles (when given) each one's title as the index
// lists it, without its post count. False only when the fetch failed
// (addresses and titles then unchanged).
//
// A listed thread whose key forms no address (KeyFormsAddress) is skipped, as
// if it were not listed; its key is appended to skipped when that is given.
bool LoadThreadIndex(const Env& env, std::vector<std::string>& addresses, const char* proxy,
                     std::vector<std::string>* titles = nullptr,
                     std::vector<std::string>* skipped = nullptr);

// The last index a session read, with how the board named its version: the
// next reload asks for the index only if it has changed. A session keeps one
// between its reloads; a new one is empty.
struct KeptThreadIndex {
  std::string url;  // the index address it was read from
  PageValidators validators;
  std::vector<std::string> addresses;  // what LoadThreadIndex gave from it
  std::vector<std::string> titles;     // the same
};

// LoadThreadIndex that asks the board only if the index has changed since
// kept was read from the same address with validators: unchanged, the
// addresses are kept's. A changed or first index is read as LoadThreadIndex
// reads it and replaces kept (emptied when the board names no version). A
// failed fetch leaves addresses and kept as they were.
// A kept index holds no skipped thread, and an unchanged one names none again.
bool LoadThreadIndex(const Env& env, std::vector<std::string>& addresses, const char* proxy,
                     KeptThreadIndex& kept, std::vector<std::string>* titles = nullptr,
                     std::vector<std::string>* skipped = nullptr);

// The index-line test on its own: true when line lists a vote thread, with its
// key (possibly empty) in key. Reads the line up to its first zero byte.
bool ExtractVoteThreadKey(std::string_view line, std::string& key);
// The same, with the thread's title (Shift_JIS bytes as the line holds them,
// without the number before it and the post count after it) in title.
bool ExtractVoteThreadKey(std::string_view line, std::string& key, std::string& title);

// Whether VoteThreadAddress(key) names that thread's page and nothing else:
// every byte of key is one that a path segment of an address carries as
// itself (a letter, a digit, one of "-._~!$&'()*+,;=:@", or "%" with two
// hexadecimal digits). An empty key forms the address of no key. A control
// byte, a blank, a quote, "?", "#", "\\" or a byte above 0x7E forms none.
bool KeyFormsAddress(std::string_view key);
