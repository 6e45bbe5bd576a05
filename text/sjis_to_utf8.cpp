#include "text/sjis_to_utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

namespace {

bool IsControlByte(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F;
}

bool IsPlainByte(unsigned char byte) {
  return byte < 0x80 && !IsControlByte(byte);
}

// Replaces each control byte of out from `from` on by U+FFFD. Bytes below 0x80
// are whole characters in UTF-8, so no character is cut.
void ReplaceControlBytes(std::string& out, size_t from) {
  size_t at = from;
  while (at < out.size() && !IsControlByte(static_cast<unsigned char>(out[at]))) ++at;
  if (at == out.size()) return;
  std::string tail;
  tail.reserve(out.size() - at + 2);
  for (size_t i = at; i < out.size(); ++i) {
    if (IsControlByte(static_cast<unsigned char>(out[i]))) {
      tail.append(kReplacement);
    } else {
      tail += out[i];
    }
  }
  out.resize(at);
  out += tail;
}

}  // namespace

bool IsPlainAsciiText(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {  // eight bytes at a time
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & kHighBits) return false;
    // Some byte below 0x20 or equal to 0x7F: look at each (tab, CR and LF pass).
    const uint64_t del = word ^ (kOnes * 0x7F);
    const uint64_t below20 = (word - kOnes * 0x20) & ~word & kHighBits;
    const uint64_t is7F = (del - kOnes) & ~del & kHighBits;
    if (below20 | is7F) {
      for (size_t j = i; j < i + 8; ++j) {
        if (!IsPlainByte(static_cast<unsigned char>(text[j]))) return false;
      }
    }
  }
  for (; i < text.size(); ++i) {
    if (!IsPlainByte(static_cast<unsigned char>(text[i]))) return false;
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
  if (IsPlainAsciiText(sjis)) {
    out.append(sjis);
    return;
  }
  const size_t start = out.size();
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
    if (errno == E2BIG) continue;
    out.append(kReplacement);
    if (errno == EINVAL) break;  // a character cut off at the end
    ++in;                        // EILSEQ: skip the byte that starts no character
    --inLeft;
  }
  ReplaceControlBytes(out, start);
}

std::string SjisToUtf8Text(std::string_view sjis) {
  SjisToUtf8 converter;
  return converter.Convert(sjis);
}
