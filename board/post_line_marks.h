// The ASCII marks of a post line on a thread page: the post and body tags, the
// code brackets and the name brackets as the board escapes them. The parser and
// the near-miss finder read the same line with the same marks.
#pragma once

#include <string_view>

namespace post_line {

inline constexpr std::string_view kPostMark = "<dt>";
inline constexpr std::string_view kBodyMark = "<dd>";
inline constexpr std::string_view kCodeOpen = "[[";
inline constexpr std::string_view kCodeClose = "]]";
inline constexpr std::string_view kNameOpen = "&lt;&lt;";
inline constexpr std::string_view kNameClose = "&gt;&gt;";
inline constexpr std::string_view kLineBreak = "<br>";

}  // namespace post_line
