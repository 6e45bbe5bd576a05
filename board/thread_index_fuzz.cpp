// Fuzzes the thread index's line test: the input is an index page, cut into
// lines as a fetch cuts it. A line that lists a vote thread must really hold
// a link with both title marks, and its key must name a path segment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/line_text.h"
#include "board/sjis_marks.h"
#include "board/thread_index.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> lines =
      fuzz::CutIntoLineViews({reinterpret_cast<const char*>(data), size});
  for (const std::string_view line : lines) {
    std::string key = "unset";
    if (!ExtractVoteThreadKey(line, key)) continue;
    const std::string_view text = UpToFirstZero(line);
    const size_t link = text.find("<a href=");
    FUZZ_CHECK(link != std::string_view::npos);
    const size_t quote = text.find('"', link);
    FUZZ_CHECK(quote != std::string_view::npos);
    // The key is what follows the link's quote, up to the next "/".
    FUZZ_CHECK(text.compare(quote + 1, key.size(), key) == 0);
    FUZZ_CHECK(text.size() > quote + 1 + key.size() && text[quote + 1 + key.size()] == '/');
    FUZZ_CHECK(key.find('/') == std::string::npos);
    FUZZ_CHECK(text.find("Velmora2006", link) != std::string_view::npos);
    FUZZ_CHECK(text.find(sjis::kVoteThreadWord, link) != std::string_view::npos);
    FUZZ_CHECK(text.find("</a>", link) != std::string_view::npos);
    const Env env;
    const std::string address = VoteThreadAddress(env, key);
    FUZZ_CHECK(address.size() >= key.size() + 1 &&
               address.compare(address.size() - key.size() - 1, key.size(), key) == 0);
  }
  return 0;
}
