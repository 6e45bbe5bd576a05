/*
 * Feeds control bytes to a TerminalText and compares the text, the first changed line and the
 * number of dropped lines. A table of inputs covers the cursor moves. A byte-by-byte replay shows
 * that cursor state carries over between writes, and a three-line screen shows how dropping old
 * lines shifts the changed index.
 */
#include "platform/qt/terminal_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* bytes;
  const char* shown;
};

TEST(TerminalTextTest, RendersControlBytesAsATerminal) {
  // In "12345\b\b\bx" the cursor goes back from column 5 to 2, so x replaces the 3 and 45 stays.
  const Case cases[] = {
      {"  0K\b\b\b\b 12K\b\b\b\bDONE\n", "DONE\n"},
      {"Loading ...  0K\b\b\b\bFAILED\n", "Loading ...FAILED\n"},
      {"abc\rX\n", "Xbc\n"},
      {"\b\bab", "ab"},  // backspace stops at the line start
      {"one\ntwo", "one\ntwo"},
      {"12345\b\b\bx", "12x45"},
  };
  for (const Case& c : cases) {
    TerminalText screen;
    screen.Write(c.bytes);
    EXPECT_EQ(screen.Text(), c.shown) << c.bytes;
  }
}

TEST(TerminalTextTest, WritesSplitAnywhereGiveTheSameText) {
  const std::string bytes = "head ...  0K\b\b\b\b 12K\b\b\b\bDONE\nnext\r\n";
  TerminalText whole;
  whole.Write(bytes);
  TerminalText bytewise;
  for (char c : bytes) bytewise.Write(std::string_view(&c, 1));
  EXPECT_EQ(bytewise.Text(), whole.Text());
}

TEST(TerminalTextTest, TracksTheFirstChangedLineAndDropsTheOldest) {
  TerminalText screen(3);
  screen.Write("a\nb\n");
  screen.ClearChanged();
  screen.Write("c");
  EXPECT_EQ(screen.firstChangedLine(), 2u);
  EXPECT_EQ(screen.droppedLines(), 0u);
  screen.Write("\nd");
  EXPECT_EQ(screen.droppedLines(), 1u);
  EXPECT_EQ(screen.firstChangedLine(), 1u) << "the changed \"c\" moved up with the drop";
  EXPECT_EQ(screen.Text(), "b\nc\nd");
  screen.ClearChanged();
  // Each of the four line feeds drops one line from the full screen, so the old b, c and d are all
  // gone.
  screen.Write("\n\n\n\nx");
  EXPECT_EQ(screen.droppedLines(), 4u);
  EXPECT_EQ(screen.firstChangedLine(), 0u);
  EXPECT_EQ(screen.Text(), "\n\nx");
}

}  // namespace
