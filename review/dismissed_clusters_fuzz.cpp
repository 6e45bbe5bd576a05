// Fuzzes the reading of a --dismiss file: the input is the file's text. A
// text refused says why and gives no id; every id read must be a whole id of
// the text (no blank or tab at either end, no "#", no line end), and the ids
// written one a line must read back as the same ids.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "review/dismissed_clusters.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::set<std::string> ids;
  std::string error;
  if (!ParseDismissedClusters(text, &ids, &error)) {
    FUZZ_CHECK(!error.empty() && ids.empty());
    return 0;
  }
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
  std::set<std::string> again;
  FUZZ_CHECK(ParseDismissedClusters(written, &again, &error));
  FUZZ_CHECK(again == ids);
  return 0;
}
