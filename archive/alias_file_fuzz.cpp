// Fuzzes the reading of a velmora-archive --alias file: the input is the
// file's bytes, written to a file of the target's own. A file read gives
// pairs of non-empty names with their markers, from lines in order; a file
// refused says why.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/alias_file.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Memory-backed where the machine has it: a file per execution costs less.
std::string TemporaryRoot() {
  struct stat shm {};
  return stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
}

// A file of this process's own, in a folder removed at exit.
const std::string& InputPath() {
  static const std::string path = [] {
    static std::string folder = TemporaryRoot() + "/velmora-alias-fuzz-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    std::atexit([] {
      unlink((folder + "/aliases").c_str());
      rmdir(folder.c_str());
    });
    return folder + "/aliases";
  }();
  return path;
}

bool Marked(const std::string& name) {
  return name.size() >= 4 && name.starts_with("<<") && name.ends_with(">>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (!file) std::abort();
  if (std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
  size_t lines = 0;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  if (size > 0 && data[size - 1] != '\n') ++lines;

  std::vector<NameAlias> aliases;
  std::string error;
  if (!ReadAliasFile(InputPath(), &aliases, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  int last = 0;
  for (const NameAlias& alias : aliases) {
    FUZZ_CHECK(Marked(alias.kept) && Marked(alias.merged));
    FUZZ_CHECK(alias.line > last && static_cast<size_t>(alias.line) <= lines);
    last = alias.line;
  }
  return 0;
}
