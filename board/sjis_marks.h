// Fixed Shift_JIS byte sequences that the board's pages are searched for. They
// are spelled as escapes so that the source encoding never matters.
#pragma once

#include <string_view>

namespace sjis {

inline constexpr std::string_view kFullWidthColon = "\x81\x46";  // "："
inline constexpr std::string_view kFullWidthAt = "\x81\x97";     // "＠"
// "投票スレ", the vote-thread word of a thread title.
inline constexpr std::string_view kVoteThreadWord = "\x93\x8A\x95\x5B\x83\x58\x83\x8C";

}  // namespace sjis
