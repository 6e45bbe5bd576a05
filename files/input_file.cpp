/*
 * Reads regular files through raw descriptors, with InputFile closing each descriptor on whichever
 * path leaves a function. OpenInputFile opens first and judges the descriptor afterwards, then
 * hands over an InputFile that reads in blocking mode. ReadInputFile builds on it to collect a
 * whole file under a bound, while InputFileStream moves an opened file into an istream that
 * refills from the descriptor. Refusals are worded through CannotRead, so they share one form.
 */
#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <streambuf>

namespace {

std::string CannotRead(const std::string& what, const std::string& path,
                       const std::string& reason) {
  return "cannot read " + (what.empty() ? "" : what + " ") + path + ": " + reason;
}

std::string NotRegular(const std::string& what, const std::string& path, mode_t mode) {
  return CannotRead(what, path, std::string("it is ") + FileKindOf(mode) + ", not a regular file");
}

std::string TooLarge(const std::string& what, const std::string& path, size_t maxBytes,
                     const std::string& size) {
  return CannotRead(what, path, "it is larger than " + SizeText(maxBytes) + size);
}

// A read-only stream buffer over a descriptor it owns.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(InputFile file) : file_(std::move(file)) {}

 protected:
  int_type underflow() override {
    // Unread bytes are returned without another read, since refilling here would overwrite them.
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t got;
    do {
      got = read(file_.fd(), buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    // An exception from underflow sets the stream's badbit.
    if (got < 0) throw std::ios_base::failure(std::strerror(errno));
    if (got == 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  InputFile file_;
  char buffer_[65536];
};

// Owns its buffer along with the stream, so destroying the stream closes the descriptor.
class DescriptorStream : public std::istream {
 public:
  // The istream base is built before buffer_, so it starts with no buffer. Setting rdbuf
  // afterwards attaches the finished one and clears the badbit a null buffer leaves.
  explicit DescriptorStream(InputFile file) : std::istream(nullptr), buffer_(std::move(file)) {
    rdbuf(&buffer_);
  }

 private:
  DescriptorBuffer buffer_;
};

}  // namespace

const char* FileKindOf(unsigned mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISREG(mode)) return "a regular file";
  return "no regular file";
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

// The descriptor held so far is closed first, and other gets -1 so that two destructors never
// close the same number. Without the self check, a self-move would close the file it keeps.
InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Picks the largest unit that divides the size exactly: 1572864 is no whole number of MiB and
// gives "1536 KiB", while 1000 stays "1000 bytes".
std::string SizeText(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

InputFile OpenInputFile(const std::string& path, const std::string& what, size_t maxBytes,
                        std::string* error) {
  // O_NOCTTY: a terminal named by mistake never becomes ours.
  InputFile file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) {
    // A device the process may not open is still told as what it is.
    const int cause = errno;
    struct stat status;
    *error = stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)
                 ? NotRegular(what, path, status.st_mode)
                 : CannotRead(what, path, std::strerror(cause));
    return {};
  }
  struct stat status;
  // Asks the descriptor, not the path, so the answer holds for the file opened even if the path is
  // renamed meanwhile.
  if (fstat(file.fd(), &status) != 0) {
    *error = CannotRead(what, path, std::strerror(errno));
    return {};
  }
  if (!S_ISREG(status.st_mode)) {
    *error = NotRegular(what, path, status.st_mode);
    return {};
  }
  if (maxBytes > 0 && static_cast<unsigned long long>(status.st_size) > maxBytes) {
    *error = TooLarge(what, path, maxBytes, " (" + std::to_string(status.st_size) + " bytes)");
    return {};
  }
  // O_NONBLOCK was needed for the open alone; the other status flags are kept.
  const int flags = fcntl(file.fd(), F_GETFL);
  if (flags < 0 || fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = CannotRead(what, path, std::strerror(errno));
    return {};
  }
  return file;
}

bool ReadInputFile(const std::string& path, const std::string& what, size_t maxBytes,
                   std::string* text, std::string* error) {
  InputFile file = OpenInputFile(path, what, maxBytes, error);
  if (!file.is_open()) return false;
  std::string content;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(file.fd(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = CannotRead(what, path, std::strerror(errno));
      return false;
    }
    if (got == 0) break;
    // Checked before appending, so content never exceeds the bound: with maxBytes 10 and 8 bytes
    // held, a read of 3 is refused, while 2 still fits.
    if (content.size() + static_cast<size_t>(got) > maxBytes) {
      *error = TooLarge(what, path, maxBytes, "");
      return false;
    }
    content.append(chunk, static_cast<size_t>(got));
  }
  *text = std::move(content);
  return true;
}

std::unique_ptr<std::istream> InputFileStream(InputFile file) {
  return std::make_unique<DescriptorStream>(std::move(file));
}
