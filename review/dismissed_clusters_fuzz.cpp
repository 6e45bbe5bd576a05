// Fuzzes the reading of a --dismiss file: the input is the file's text. Every
// id read must be a whole id of the text (no blank or tab at either end, no
// "#", no line end), and the ids written one a line must read back as the
// same ids.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "review/dismissed_clusters.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::set<std::string> ids = ParseDismissedClusters(text);
  std::string written;
  for (const std::string& id : ids) {
    FUZZ_CHECK(!id.empty());
    FUZZ_CHECK(id.find_first_of("#\n") == std::string::npos);
    FUZZ_CHECK(id.front() != ' ' && id.front() != '\t');
    FUZZ_CHECK(id.back() != ' ' && id.back() != '\t' && id.back() != '\r');
    FUZZ_CHECK(text.find(id) != std::string_view::npos);
    written += id;
    written += '\n';
  }
  FUZZ_CHECK(ParseDismissedClusters(written) == ids);
  return 0;
}
