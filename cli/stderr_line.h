// velmora-count's own lines on stderr.
#pragma once

#include <string>
#include <string_view>

// text with every control byte (below 0x20, and 0x7F) written as "\x1b" and so
// on: a page, a server's answer or a command line can bring them, and raw on a
// terminal they would move the cursor, change colours or ring the bell.
std::string EscapeControlBytes(std::string_view text);

// Formats one line as printf does and writes it to stderr in one write, its
// control bytes escaped; a line feed that ends the format ends the line.
void PrintStderrLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
