// The board's thread index: finds the contest's vote threads by their titles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// BoardAddress() + "/vote/subback.html".
std::string ThreadIndexAddress();
// BoardAddress() + "/test/read.cgi/vote/" + key + "/".
std::string VoteThreadAddress(const std::string& key);

// Reads the index page (through proxy; nullptr means none) and appends to
// addresses the address of every listed thread whose title holds both
// "Velmora2006" and the vote-thread word, in page order (a thread listed twice
// appears twice). False only when the fetch failed (addresses then unchanged).
bool LoadThreadIndex(std::vector<std::string>& addresses, const char* proxy);

// The index-line test on its own: true when line lists a vote thread, with its
// key (possibly empty) in key. Reads the line up to its first zero byte.
bool ExtractVoteThreadKey(std::string_view line, std::string& key);
