// The paths an input option is tried with: a regular file and the kinds of
// file the programs must refuse at once (FIFO, device, socket, directory, one
// over the size bound), all made in the test's own folder.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct InputPathCase {
  std::string label;
  std::filesystem::path path;
  // A part of the refusal's message; empty for the one path that is read.
  std::string refusal;
};

// The cases, made in dir: "regular" holds content; "too large" holds
// maxBytes + 1 bytes (left out when maxBytes is 0). The device (a node of the
// zero device, which never ends) needs root: without it the case is left out
// and *skipped says so. The socket stays bound while the process runs.
inline std::vector<InputPathCase> InputPathCases(const std::filesystem::path& dir,
                                                 const std::string& content, size_t maxBytes,
                                                 std::string* skipped) {
  std::vector<InputPathCase> cases;
  std::ofstream(dir / "regular", std::ios::binary) << content;
  cases.push_back({"regular", dir / "regular", ""});
  std::filesystem::create_symlink("regular", dir / "link-to-regular");
  cases.push_back({"a link to a regular file", dir / "link-to-regular", ""});
  if (mkfifo((dir / "fifo").c_str(), 0600) == 0) {
    cases.push_back({"FIFO", dir / "fifo", "it is a FIFO, not a regular file"});
  }
  std::filesystem::create_directory(dir / "folder");
  cases.push_back({"directory", dir / "folder", "it is a directory, not a regular file"});
  const std::string socketPath = (dir / "socket").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock >= 0 && socketPath.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      cases.push_back({"socket", socketPath, "it is a socket, not a regular file"});
    }
  }
  if (geteuid() == 0 && mknod((dir / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
    cases.push_back({"device", dir / "zero", "it is a character device, not a regular file"});
  } else {
    *skipped = "the device case needs root to make a device node; skipped";
  }
  if (maxBytes > 0) {
    std::ofstream(dir / "large", std::ios::binary) << std::string(maxBytes + 1, '#');
    cases.push_back({"too large", dir / "large", "it is larger than"});
  }
  return cases;
}
