/*
 * Builds JSON string literals and lowercase hex in memory, and drains collected text to a stdio
 * stream. Bytes from 0x20 up, other than the quote and the backslash, pass through unchanged, so
 * the text must already be UTF-8.
 */
#include "report/json_text.h"

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string HexOfBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

bool StreamBuffer::Flush() {
  // ok_ is not set back to true here, so after one short write later calls return false too.
  if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size()) {
    ok_ = false;
  }
  text_.clear();
  return ok_;
}
