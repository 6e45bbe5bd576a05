/*
 * Folds a name into a key by which its spelling variants compare equal. The bytes are rid of
 * "&nbsp;", decoded to code points, folded one at a time, trimmed of blanks and encoded again. The
 * order matters: folding produces the narrow "@", ">" and blank that the trimming looks for. No
 * input is refused, and an empty name gives an empty key.
 */
#include "archive/name_variants.h"

#include <cstdint>
#include <vector>

#include "text/utf8.h"

namespace {

// The code points of utf8; a byte that starts no character stands for itself
// (as U+DC00 + byte), so every input gives some key.
std::vector<char32_t> Decode(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Char next = FirstUtf8Char(utf8.substr(i));
    if (next.length == 0) {
      // Byte 0xFF becomes U+DCFF, a surrogate, which well-formed UTF-8 never encodes. Moving on by
      // one byte keeps the loop from standing still.
      out.push_back(0xDC00 + static_cast<unsigned char>(utf8[i]));
      ++i;
      continue;
    }
    out.push_back(next.codePoint);
    i += next.length;
  }
  return out;
}

// Does not check for surrogates, so what Decode makes of stray bytes comes out as three bytes and
// the key need not be valid UTF-8. U+30AB gives E3 82 AB.
void Encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kVoicedMark = 0x309B;      // ゛
constexpr char32_t kSemiVoicedMark = 0x309C;  // ゜

// Half-width katakana U+FF61..U+FF9F as their full-width forms.
constexpr char16_t kFullWidthKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3,      0x30A5,
    0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2,      0x30A4,
    0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,      0x30B5,
    0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6,      0x30C8,
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,      0x30D8,
    0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6,      0x30E8,
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, kVoicedMark, kSemiVoicedMark};

bool IsVoicedKana(char32_t cp) {
  // ガギグゲゴ ザジズゼゾ ダヂヅデド バビブベボ: one above their plain forms.
  if (cp >= 0x30AC && cp <= 0x30C2) return cp % 2 == 0;
  // The small tsu at U+30C3 has no voiced partner and shifts the pairs by one, so from here on the
  // voiced forms are odd.
  if (cp == 0x30C5 || cp == 0x30C7 || cp == 0x30C9) return true;
  // This row runs in threes of plain, voiced and semi-voiced: U+30CF, U+30D0, U+30D1. Hence the
  // step of 3, and the 2 that Fold subtracts for a semi-voiced form.
  return cp >= 0x30D0 && cp <= 0x30DC && (cp - 0x30D0) % 3 == 0;
}

bool IsSemiVoicedKana(char32_t cp) {
  return cp >= 0x30D1 && cp <= 0x30DD && (cp - 0x30D1) % 3 == 0;  // パピプペポ
}

// One code point in the folded alphabet: narrow Latin, full-width kana with
// their sound marks apart.
void Fold(char32_t cp, std::vector<char32_t>& out) {
  if (cp >= 0xFF01 && cp <= 0xFF5E) {
    // Also turns the full-width "@" (U+FF20) into 0x40 and full-width ">" into the narrow one,
    // which NameVariantKey relies on to find the parts.
    out.push_back(cp - 0xFF01 + 0x21);
  } else if (cp == 0x3000 || cp == 0x00A0) {
    out.push_back(' ');
  } else if (cp >= 0xFF61 && cp <= 0xFF9F) {
    // The table has 63 entries, one for each code point of the range, so the offset stays inside:
    // U+FF76 is at 21 and gives U+30AB.
    out.push_back(kFullWidthKana[cp - 0xFF61]);
  } else if (cp == 0x3099 || cp == 0x309A) {
    out.push_back(cp == 0x3099 ? kVoicedMark : kSemiVoicedMark);
  } else if (IsVoicedKana(cp)) {
    out.push_back(cp - 1);
    // U+30AC becomes U+30AB U+309B, the same pair that a half-width or combining spelling gives.
    out.push_back(kVoicedMark);
  } else if (IsSemiVoicedKana(cp)) {
    out.push_back(cp - 2);
    out.push_back(kSemiVoicedMark);
  } else if (cp == 0x30F4) {  // ヴ
    out.push_back(0x30A6);
    out.push_back(kVoicedMark);
  } else {
    out.push_back(cp);
  }
}

bool EndsWith(const std::vector<char32_t>& text, std::u32string_view end) {
  return text.size() >= end.size() &&
         std::u32string_view(text.data() + text.size() - end.size(), end.size()) == end;
}

void TrimBlanks(std::vector<char32_t>& text, size_t from) {
  while (text.size() > from && text.back() == ' ') text.pop_back();
}

}  // namespace

std::string NameVariantKey(std::string_view utf8) {
  std::string text;
  constexpr std::string_view kNbsp = "&nbsp;";
  for (size_t at = 0; at < utf8.size();) {
    if (utf8.substr(at, kNbsp.size()) == kNbsp) {
      text += ' ';
      at += kNbsp.size();
    } else {
      text += utf8[at++];
    }
  }
  std::vector<char32_t> folded;
  for (const char32_t cp : Decode(text)) Fold(cp, folded);
  // Blanks at the end of the name (before "@") and of the work (before ">>").
  const bool marked = EndsWith(folded, U">>");
  // The closing mark is set aside so that blanks before it stand at the end and can be trimmed; it
  // is put back last, so marked and unmarked names keep different keys.
  if (marked) folded.resize(folded.size() - 2);
  std::vector<char32_t> trimmed;
  size_t partStart = 0;
  for (const char32_t cp : folded) {
    if (cp == '@') {
      TrimBlanks(trimmed, partStart);
      // The next part starts after the "@" about to be added. "A @B >>" is trimmed to "A", the
      // start becomes 2, and the key is "A@B>>"; blanks inside or before a part stay.
      partStart = trimmed.size() + 1;
    }
    trimmed.push_back(cp);
  }
  TrimBlanks(trimmed, partStart);
  std::string key;
  for (const char32_t cp : trimmed) Encode(cp, key);
  if (marked) key += ">>";
  return key;
}
