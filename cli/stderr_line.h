// velmora-count's own lines on stderr.
#pragma once

// Formats one line as printf does and writes it to stderr whole (no other
// stdio line comes between its pieces), its control bytes escaped as
// EscapeControlBytes (board/escaped_text.h) does: a page, a server's answer or
// a command line can bring them. A line feed that ends the format ends the
// line. Needs no heap memory for a line of up to 2 KiB.
void PrintStderrLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
