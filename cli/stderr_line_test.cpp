/*
 * Checks how bytes are escaped, first on strings directly and then on lines captured from stderr,
 * up to one too long for the stack buffers.
 */
#include "cli/stderr_line.h"

#include <gtest/gtest.h>

#include "board/escaped_text.h"

namespace {

TEST(StderrLine, ControlBytesShowEscapedAndEverythingElseAsItIs) {
  EXPECT_EQ(EscapeControlBytes("plain \\ text"), "plain \\ text");
  // The explicit length of 10 keeps the NUL byte in the string; without it the string would end
  // after \x07.
  EXPECT_EQ(EscapeControlBytes(std::string("\x1b[2J\x07\0\t\r\n\x7f", 10)),
            "\\x1b[2J\\x07\\x00\\x09\\x0d\\x0a\\x7f");
  EXPECT_EQ(EscapeControlBytes("\x82\xB3\xE3\x81\x95"), "\x82\xB3\xE3\x81\x95");

  testing::internal::CaptureStderr();
  PrintStderrLine("velmora-count: cannot fetch %s: %s\n", "http://b/1\x1b/", "HTTP 503 \x07");
  PrintStderrLine("no line end %d", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "velmora-count: cannot fetch http://b/1\\x1b/: HTTP 503 \\x07\nno line end 7");

  // Longer than the buffers on the stack: written in pieces, still whole.
  const std::string longText = std::string(3000, 'a') + "\x1b" + std::string(3000, 'b');
  testing::internal::CaptureStderr();
  // The formatted line has 6007 bytes, so it exceeds the 2048-byte format buffer and is formatted
  // again on the heap. The escape byte then grows to four characters, giving 6010 written through
  // a 1024-byte buffer.
  PrintStderrLine("long %s\n", longText.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "long " + std::string(3000, 'a') + "\\x1b" + std::string(3000, 'b') + "\n");
}

}  // namespace
