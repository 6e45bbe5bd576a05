// velmora-count's own lines on stderr.
#pragma once

// Formats one line as printf does and writes it to stderr in one write, its
// control bytes escaped (EscapeControlBytes, board/escaped_text.h): a page, a
// server's answer or a command line can bring them. A line feed that ends the
// format ends the line.
void PrintStderrLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
