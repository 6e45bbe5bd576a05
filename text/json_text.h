// Small helpers for writing JSON, CSV and HTML text by hand into a string buffer.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Appends utf8 as a JSON string literal, quotes included.
void AppendJsonString(std::string& out, std::string_view utf8);
// Appends utf8 as one CSV field: quoted (RFC 4180) when it holds a comma, a
// double quote or a line end.
void AppendCsvField(std::string& out, std::string_view utf8);
// Appends utf8 as HTML text or attribute value: "&", "<", ">" and the double
// quote as character references.
void AppendHtmlEscaped(std::string& out, std::string_view utf8);
// Decimal digits of value.
void AppendNumber(std::string& out, long long value);
// Lowercase hexadecimal of the bytes.
std::string HexOfBytes(std::string_view bytes);

// Collects text and hands it to a stream in large pieces.
class StreamBuffer {
 public:
  explicit StreamBuffer(std::FILE* out) : out_(out) {}
  std::string& text() { return text_; }
  // Writes what has collected once it is large; false after a failed write.
  bool Spill() { return text_.size() < (1u << 16) || Flush(); }
  bool Flush();
  bool ok() const { return ok_; }

 private:
  std::FILE* out_;
  std::string text_;
  bool ok_ = true;
};
