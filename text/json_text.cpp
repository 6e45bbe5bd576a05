/*
 * Appends escaped text and numbers to a string the caller owns, so successive calls build up one
 * document. The JSON and HTML escapers copy runs of ordinary bytes whole and break off only at a
 * byte to replace. StreamBuffer hands collected text to its stream and remembers a failed write.
 */
#include "text/json_text.h"

#include <charconv>

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  size_t plain = 0;
  // Most texts need no escape at all: find the first byte that does.
  while (plain < utf8.size()) {
    const unsigned char byte = static_cast<unsigned char>(utf8[plain]);
    if (byte < 0x20 || byte == '"' || byte == '\\') break;
    ++plain;
  }
  if (plain == utf8.size()) {
    out.append(utf8);
    out += '"';
    return;
  }
  out.append(utf8.data(), plain);  // plain: the start of the bytes not yet appended
  for (size_t i = plain; i < utf8.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(utf8[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(utf8.data() + plain, i - plain);
    plain = i + 1;
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    }
  }
  out.append(utf8.data() + plain, utf8.size() - plain);
  out += '"';
}

void AppendCsvField(std::string& out, std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(utf8);
    return;
  }
  out += '"';
  // Inner quotes are doubled, so a"b is written as "a""b".
  for (const char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Plain runs are appended whole.
void AppendHtmlEscaped(std::string& out, std::string_view utf8) {
  size_t plain = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c != '&' && c != '<' && c != '>' && c != '"') continue;
    out.append(utf8.data() + plain, i - plain);
    plain = i + 1;
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&quot;";
  }
  out.append(utf8.data() + plain, utf8.size() - plain);
}

void AppendNumber(std::string& out, long long value) {
  // Enough for the longest 64-bit value, a sign and 19 digits.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

std::string HexOfBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Unsigned, or a byte from 0x80 up could give a negative index; 0xAF gives "af".
    const unsigned char byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

bool StreamBuffer::Flush() {
  if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size()) {
    ok_ = false;
  }
  // The text goes even when the write falls short; ok_ is not set back to true, so later flushes
  // return false too.
  text_.clear();
  return ok_;
}
