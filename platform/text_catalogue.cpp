/*
 * Turns marked English texts into the process's language and fills values into them. One atomic
 * holds the language: SetTextLanguage writes it, and Tr reads it at each call and looks the text
 * up in the linked catalogue for Japanese. The functions that pick a language from a locale or a
 * name leave the atomic alone; their caller passes the result on.
 */
#include "platform/text_catalogue.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/mo_catalogue.h"

// The bytes of the msgfmt-built Japanese catalogue, linked in by the build.
extern const unsigned char kJapaneseCatalogue[];
extern const size_t kJapaneseCatalogueSize;

namespace {

std::atomic<TextLanguage> g_language{TextLanguage::kEnglish};

const MoCatalogue& JapaneseCatalogue() {
  // Built at the first Japanese lookup. C++ lets one thread build it while others wait, so Tr
  // needs no lock.
  static const MoCatalogue catalogue(
      std::string_view(reinterpret_cast<const char*>(kJapaneseCatalogue), kJapaneseCatalogueSize));
  return catalogue;
}

bool NamesJapanese(const char* value) {
  // The character after ja must end the language part, so jam_JM is refused. Testing from left to
  // right stops at the end of a value as short as j.
  return value[0] == 'j' && value[1] == 'a' &&
         (value[2] == '\0' || value[2] == '_' || value[2] == '.' || value[2] == '@');
}

}  // namespace

void SetTextLanguage(TextLanguage language) {
  g_language.store(language);
}

TextLanguage CurrentTextLanguage() {
  return g_language.load();
}

const char* Tr(const char* english) {
  if (g_language.load() != TextLanguage::kJapanese) return english;
  const char* japanese = JapaneseCatalogue().Find(english);
  return japanese ? japanese : english;
}

namespace {

template <typename Values>
std::string FillFrom(std::string_view text, const Values& values) {
  std::string filled;
  filled.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        text[i + 2] == '}') {
      const size_t index = static_cast<size_t>(text[i + 1] - '1');
      if (index < values.size()) {
        filled += values.begin()[index];
        // Together with the loop's own step this passes the marker's three characters. The value
        // is not scanned, so a marker inside it stays as text.
        i += 2;
        continue;
      }
    }
    filled += text[i];
  }
  return filled;
}

}  // namespace

std::string FillText(std::string_view text, std::initializer_list<std::string_view> values) {
  return FillFrom(text, values);
}

std::string FillText(std::string_view text, std::span<const std::string> values) {
  return FillFrom(text, values);
}

TextLanguage LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    // The first setting that is not empty decides, even for English: C in lcAll hides ja_JP in
    // lang.
    if (value && value[0])
      return NamesJapanese(value) ? TextLanguage::kJapanese : TextLanguage::kEnglish;
  }
  return TextLanguage::kEnglish;
}

TextLanguage LanguageOfEnvironment() {
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::optional<TextLanguage> ParseLanguageName(std::string_view name) {
  if (name == "en") return TextLanguage::kEnglish;
  if (name == "ja") return TextLanguage::kJapanese;
  return std::nullopt;
}
