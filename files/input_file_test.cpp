/*
 * Checks the reading functions against real files, each test working in a TestDirectory. The cases
 * cover which kinds of path are refused, the exact edge of the size bound, the wording of
 * messages, and the stream's refills. Failed reads are also checked for leaving the caller's text
 * alone.
 */
#include "files/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "tests/support/input_paths.h"
#include "tests/support/test_directory.h"

namespace {

TEST(InputFile, OnlyARegularFileWithinTheBoundIsRead) {
  TestDirectory dir("input-file");
  std::string skipped;
  const auto cases = InputPathCases(dir.path(), "content\n", 1024, &skipped);
  if (!skipped.empty()) std::cout << skipped << "\n";
  for (const InputPathCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A marker value: a refused read must leave it in place, and an accepted one must replace it.
    std::string text = "before";
    std::string error;
    const bool read = ReadInputFile(c.path.string(), "the test file", 1024, &text, &error);
    if (c.refusal.empty()) {
      EXPECT_TRUE(read) << error;
      EXPECT_EQ(text, "content\n");
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(text, "before");
      // rfind from position 0 matches only at the start, so this checks the prefix; the reason is
      // looked for separately.
      EXPECT_EQ(error.rfind("cannot read the test file " + c.path.string() + ": ", 0), 0u) << error;
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
  }
}

TEST(InputFile, BoundAndMessages) {
  TestDirectory dir("input-file");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read.
  std::ofstream(dir / "exact", std::ios::binary) << std::string(kSmallInputFileBytes, 'x');
  std::ofstream(dir / "over", std::ios::binary) << std::string(kSmallInputFileBytes + 1, 'x');
  std::string text, error;
  EXPECT_TRUE(ReadInputFile((dir / "exact").string(), "", kSmallInputFileBytes, &text, &error));
  EXPECT_EQ(text.size(), kSmallInputFileBytes);
  EXPECT_FALSE(ReadInputFile((dir / "over").string(), "", kSmallInputFileBytes, &text, &error));
  EXPECT_EQ(error, "cannot read " + (dir / "over").string() + ": it is larger than 1 MiB (" +
                       std::to_string(kSmallInputFileBytes + 1) + " bytes)");
  // The open fails before any size is compared, so the bound of 10 plays no part.
  EXPECT_FALSE(ReadInputFile((dir / "missing").string(), "the alias file", 10, &text, &error));
  EXPECT_EQ(error, "cannot read the alias file " + (dir / "missing").string() +
                       ": No such file or directory");
  EXPECT_EQ(SizeText(1000), "1000 bytes");
  EXPECT_EQ(SizeText(64 * 1024), "64 KiB");
}

TEST(InputFile, AFifoWithAWriterIsRefusedToo) {
  // The writer is there, so a blocking open would succeed: the refusal comes
  // from what the file is, not from a wait that failed.
  TestDirectory dir("input-file");
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader must come first: opening a FIFO for writing with O_NONBLOCK fails with ENXIO while
  // nobody reads it.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "x\n", 2), 2);
  std::string text, error;
  EXPECT_FALSE(ReadInputFile(fifo, "", 100, &text, &error));
  EXPECT_NE(error.find("it is a FIFO"), std::string::npos) << error;
  close(writer);
  close(reader);
}

TEST(InputFile, TheStreamReadsTheOpenedFileWhole) {
  TestDirectory dir("input-file");
  std::string content;
  // The numbers and newlines come to 168890 bytes, so a 65536-byte buffer has to be filled at
  // least three times.
  for (int i = 0; i < 30000; ++i) content += std::to_string(i) + "\n";  // several buffers
  std::ofstream(dir / "big", std::ios::binary) << content;
  std::string error;
  // A bound of 0 skips the size check.
  InputFile file = OpenInputFile((dir / "big").string(), "", 0, &error);
  ASSERT_TRUE(file.is_open()) << error;
  const auto in = InputFileStream(std::move(file));
  // Moving into the by-value parameter sets the source's descriptor to -1, so the stream is the
  // sole owner.
  EXPECT_FALSE(file.is_open());
  const std::string read{std::istreambuf_iterator<char>(*in), {}};
  EXPECT_EQ(read, content);
  EXPECT_FALSE(in->bad());
}

}  // namespace
