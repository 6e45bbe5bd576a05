// Fuzzes velmora-archive --import: the input is the JSON document. An import
// either records counts or says why it stopped; what it recorded, exported,
// imported into a second new archive and exported again, gives the same
// document.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "archive/archive_export.h"
#include "archive/archive_import.h"
#include "archive/season_archive.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Memory-backed where the machine has it: a file per execution costs less.
std::string TemporaryRoot() {
  struct stat shm {};
  return stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
}

// The folder of this process's archives, removed at exit.
const std::string& Folder() {
  static const std::string folder = [] {
    static std::string made = TemporaryRoot() + "/velmora-import-fuzz-XXXXXX";
    if (!mkdtemp(made.data())) std::abort();
    std::atexit([] {
      for (const char* name : {"/first.db", "/second.db"}) unlink((made + name).c_str());
      rmdir(made.c_str());
    });
    return made;
  }();
  return folder;
}

// A new archive at path, built as --import builds one.
std::unique_ptr<SeasonArchive> NewBuild(const std::string& path) {
  unlink(path.c_str());
  std::FILE* made = std::fopen(path.c_str(), "w");
  if (!made || std::fclose(made) != 0) std::abort();
  std::string error;
  auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kBuildNew, &error);
  FUZZ_CHECK(archive);
  return archive;
}

std::string Exported(SeasonArchive& archive) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  if (!out) std::abort();
  std::string error;
  const bool written = WriteArchiveJson(out, archive, &error);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  FUZZ_CHECK(written);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto first = NewBuild(Folder() + "/first.db");
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  int64_t imported = 0;
  std::string error;
  if (!ImportArchiveJson(in, *first, &imported, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  const std::string exported = Exported(*first);
  const auto second = NewBuild(Folder() + "/second.db");
  std::istringstream again(exported);
  int64_t reimported = 0;
  FUZZ_CHECK(ImportArchiveJson(again, *second, &reimported, &error));
  FUZZ_CHECK(reimported == imported);
  FUZZ_CHECK(Exported(*second) == exported);
  return 0;
}
