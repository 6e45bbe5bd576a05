/*
 * Turns CP932 text into UTF-8 with iconv. Pure ASCII is copied unchanged; anything else goes
 * through the descriptor that a converter opens in its constructor and closes in its destructor.
 * The cache keeps each result under its source bytes, so a repeated string is converted once,
 * while SjisToUtf8Text builds a converter for a single call.
 */
#include "report/sjis_to_utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool IsAsciiText(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {  // eight bytes at a time
    uint64_t word;
    // Copied because text.data() may not be aligned for a uint64_t.
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & 0x8080808080808080u) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

const std::string& SjisToUtf8Cache::Of(std::string_view sjis) {
  auto found = converted_.find(sjis);
  if (found == converted_.end()) found = converted_.emplace(sjis, converter_.Convert(sjis)).first;
  return found->second;
}

SjisToUtf8::SjisToUtf8() : cd_(iconv_open("UTF-8", "CP932")) {
  if (cd_ == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("iconv cannot convert CP932 to UTF-8 on this system");
  }
}

SjisToUtf8::~SjisToUtf8() {
  iconv_close(cd_);
}

std::string SjisToUtf8::Convert(std::string_view sjis) {
  std::string out;
  AppendTo(sjis, out);
  return out;
}

void SjisToUtf8::AppendTo(std::string_view sjis, std::string& out) {
  if (IsAsciiText(sjis)) {
    out.append(sjis);
    return;
  }
  // Resets the shared descriptor, so no shift state from an earlier call carries over.
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(sjis.data());
  size_t inLeft = sjis.size();
  char buffer[512];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t done = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (done != static_cast<size_t>(-1)) continue;
    // Only the buffer is full: in and inLeft already stand past the converted part, so the next
    // pass resumes there.
    if (errno == E2BIG) continue;
    out.append(kReplacement);
    if (errno == EINVAL) break;  // a character cut off at the end
    ++in;                        // EILSEQ: skip the byte that starts no character
    --inLeft;
  }
}

std::string SjisToUtf8Text(std::string_view sjis) {
  SjisToUtf8 converter;
  return converter.Convert(sjis);
}
