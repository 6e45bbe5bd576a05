// The one JSON writer of our own, for every JSON file the programs write.
//
// It writes keys and values into a string the caller owns (and may flush
// between fields); the caller lays out the document: braces, brackets, commas
// and line ends. Strings are escaped by AppendJsonString and numbers written
// as plain decimals, so every file keeps the same bytes for the same values.
#pragma once

#include <string>
#include <string_view>

#include "text/json_text.h"

class JsonWriter {
 public:
  // How a key meets its value: "key":value, or "key": value as the site's
  // files for people to read have it.
  enum class KeyStyle { kTight, kSpaced };

  // out must outlive the writer.
  explicit JsonWriter(std::string& out, KeyStyle style = KeyStyle::kTight)
      : out_(out), colon_(style == KeyStyle::kTight ? "\":" : "\": ") {}

  // "key": — keys are the writer's callers' own plain names, which need no
  // escaping.
  void Key(std::string_view key) {
    out_ += '"';
    out_ += key;
    out_ += colon_;
  }
  // "key":"utf8", the text escaped.
  void Text(std::string_view key, std::string_view utf8) {
    Key(key);
    AppendJsonString(out_, utf8);
  }
  // "key":value in decimal digits.
  void Number(std::string_view key, long long value) {
    Key(key);
    AppendNumber(out_, value);
  }
  // "key":true or "key":false.
  void Bool(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
  }
  // "key":null.
  void Null(std::string_view key) {
    Key(key);
    out_ += "null";
  }
  // "key":value with three decimals (a strength from 0 to 1).
  void Fraction(std::string_view key, double value);
  // A string value alone, as in an array.
  void String(std::string_view utf8) { AppendJsonString(out_, utf8); }

 private:
  std::string& out_;
  std::string_view colon_;
};
