/*
 * Adds fixed-point fractions to JsonWriter's output, so 0.98765 becomes 0.988.
 */
#include "text/json_writer.h"

#include <cstdio>

void JsonWriter::Fraction(std::string_view key, double value) {
  Key(key);
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", value);
  out_ += text;
}
