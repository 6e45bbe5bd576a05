// Names that may be one character spelled two ways. Names are the same
// character only when their bytes are equal; this key only points people at
// names that differ in ways that voters and list makers slip into: width
// variants (full-width Latin letters and digits, half-width katakana, the
// ideographic space), a blank at the end of the name or of its work, and
// "&nbsp;" written for a blank.
#pragma once

#include <string>
#include <string_view>

// The same text for two UTF-8 names exactly when they differ in those ways
// only (for example "<<ｻｸﾗ＠作品 >>" and "<<サクラ＠作品>>").
std::string NameVariantKey(std::string_view utf8);
