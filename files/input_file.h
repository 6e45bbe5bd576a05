// Reading the files the programs are given to read (the --dismiss and --alias
// files, an import): a regular file only, opened without ever waiting, and
// within a stated size, so that a FIFO, a device or a huge file named by
// mistake (or planted) is refused at once instead of blocking the program or
// filling its memory.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

// The bound of a small text file the programs read whole (dismiss and alias
// files): 1 MiB.
inline constexpr size_t kSmallInputFileBytes = size_t{1} << 20;

// An open input file; owns its descriptor and closes it when it goes.
class InputFile {
 public:
  InputFile() = default;
  explicit InputFile(int fd) : fd_(fd) {}
  ~InputFile();
  InputFile(InputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens the file at path for reading. The open itself never waits (O_NONBLOCK:
// a FIFO with no writer opens at once), then fstat decides: anything but a
// regular file (a FIFO, a character or block device, a socket, a directory)
// is refused, and so is a file larger than maxBytes. Once accepted, the
// descriptor reads in blocking mode. Links are followed. On failure returns a
// closed InputFile with *error as one line:
//   "cannot read WHAT PATH: it is a FIFO, not a regular file"
//   "cannot read WHAT PATH: it is larger than 1 MiB (2000000 bytes)"
//   "cannot read WHAT PATH: No such file or directory"
// where WHAT describes the file ("the --dismiss file"); an empty what leaves
// it out ("cannot read PATH: ..."). maxBytes 0 means no bound on the size.
InputFile OpenInputFile(const std::string& path, const std::string& what, size_t maxBytes,
                        std::string* error);

// The whole content of the file at path into *text, opened as OpenInputFile
// opens it, and read to at most maxBytes (maxBytes > 0): a file that grows
// past the bound while it is read is refused as one larger from the start.
// false with *error (same form) when the file cannot be read as a whole;
// *text is then left as it was.
bool ReadInputFile(const std::string& path, const std::string& what, size_t maxBytes,
                   std::string* text, std::string* error);

// A stream that reads file from where its descriptor stands; it takes the
// descriptor over (file is left closed). A read error sets the stream's
// badbit.
std::unique_ptr<std::istream> InputFileStream(InputFile file);

// What a file of this mode is, as the messages name it: "a FIFO", "a
// character device", "a block device", "a socket", "a directory", "a regular
// file".
const char* FileKindOf(unsigned mode);

// maxBytes as the messages write it: "1 MiB", "64 KiB", "1000 bytes".
std::string SizeText(size_t bytes);
