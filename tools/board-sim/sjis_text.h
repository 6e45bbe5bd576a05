// Shift_JIS byte sequences the simulated board writes, spelled as escapes so
// that the source encoding never matters, and pieces of text that are safe to
// put anywhere on a page.
//
// "Safe" means: a byte-wise search for any mark the board's readers look for
// ("：", "＠", "[[", "]]", "&lt;&lt;", "<br>", ...) never finds one inside or
// across such a piece, whatever stands next to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace boardsim::sjis {

inline constexpr std::string_view kFullWidthColon = "\x81\x46";  // "："
inline constexpr std::string_view kFullWidthAt = "\x81\x97";     // "＠"
// "投票スレ" (vote thread) and "雑談スレ" (chat thread).
inline constexpr std::string_view kVoteThreadWord = "\x93\x8A\x95\x5B\x83\x58\x83\x8C";
inline constexpr std::string_view kChatThreadWord = "\x8E\x47\x92\x6B\x83\x58\x83\x8C";
// "【" and "】".
inline constexpr std::string_view kOpenLenticular = "\x81\x79";
inline constexpr std::string_view kCloseLenticular = "\x81\x7A";
// "名無しさん", the board's default poster name.
inline constexpr std::string_view kAnonymous = "\x96\xBC\x96\xB3\x82\xB5\x82\xB3\x82\xF1";
// "第" and "組" for group titles ("第1組").
inline constexpr std::string_view kOrdinalPrefix = "\x91\xE6";
inline constexpr std::string_view kGroupSuffix = "\x91\x67";

// The double-byte day-of-week mark for weekday 0 (Sunday) to 6.
std::string_view DayMark(int weekday);

// Number of distinct safe katakana syllables, and the index-th of them.
size_t KatakanaCount();
std::string_view Katakana(size_t index);

// Short hiragana or ASCII phrases for post bodies.
size_t PhraseCount();
std::string_view Phrase(size_t index);

}  // namespace boardsim::sjis
