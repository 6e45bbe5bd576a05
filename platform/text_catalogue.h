// The texts we show people, in English or in Japanese.
//
// English is the source text, written in the code exactly as it is shown.
// Japanese comes from one gettext catalogue, po/ja.po, which the build turns
// into a .mo file with msgfmt and links into the program, so that a program
// finds its texts wherever it runs (build tree, package, a service's sandbox).
//
// Marking a text:
//   Tr("Reload now")              the text in the process's language, now.
//   TrLater("Reload now")         marks a text kept in a table that is shown
//                                 later through Tr(); returns it unchanged.
//   FillText(Tr("{1} votes"), {n}) puts values into a text's {1}..{9}, so
//                                 that a translation may order them freely.
// xgettext finds every Tr and TrLater; the catalogue's test fails when one of
// them has no Japanese in po/ja.po.
//
// The language is the process's own, like the C library's messages locale:
// chosen once in main before any thread starts (desktop: the locale; the
// command-line programs: --lang), read by every thread afterwards. Nothing
// here touches a locale category or the environment, so numbers, the C
// library's own messages and everything else not marked stay as they were.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class TextLanguage { kEnglish, kJapanese };

// Shows every later Tr() in language. Safe to call at any time (tests switch
// it between cases); a program calls it once in main.
void SetTextLanguage(TextLanguage language);
TextLanguage CurrentTextLanguage();

// The text of english in the current language: english itself in English, and
// in Japanese its translation, or english where the catalogue has none. The
// result lives as long as the program (english's own storage, or the linked
// catalogue).
const char* Tr(const char* english);

// Marks english for the catalogue without translating it.
constexpr const char* TrLater(const char* english) {
  return english;
}

// text with each "{N}" (N from 1 to 9) replaced by values[N-1]; a marker
// without a value stays as it is.
std::string FillText(std::string_view text, std::initializer_list<std::string_view> values);
// The same for values counted at run time.
std::string FillText(std::string_view text, std::span<const std::string> values);

// The language a locale's settings ask for, as the C library ranks them: the
// first non-empty of LC_ALL, LC_MESSAGES and LANG; Japanese when it names
// "ja" (ja, ja_JP, ja_JP.UTF-8, ja_JP.eucJP@...), else English. nullptr counts
// as empty.
TextLanguage LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// LanguageOfLocale of this process's environment.
TextLanguage LanguageOfEnvironment();

// The language a --lang value names: "en" or "ja"; nothing for anything else.
std::optional<TextLanguage> ParseLanguageName(std::string_view name);
