// Fuzzes the name list reader: the input is a name-list page, cut into lines
// as a fetch cuts it. Every name line must land in exactly one group, in page
// order, and no group may be empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "counting/name_list_loader.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines =
      fuzz::CutIntoLines({reinterpret_cast<const char*>(data), size});
  const std::vector<NameGroup> groups = ReadNameGroups(lines);

  // Walks the groups' names in step with the page's name lines, so that no
  // list of names is copied: each run should cost about what the reader costs.
  size_t group = 0, inGroup = 0;
  size_t titleLines = 0;
  std::string title, name;  // reused: their buffers outlive one line
  for (const std::string& line : lines) {
    title = "unset";
    name = "unset";
    const bool isTitle = IsGroupTitleLine(line, title);
    const bool isName = IsNameLine(line, name);
    FUZZ_CHECK(!(isTitle && isName));
    if (isTitle) {
      ++titleLines;
      FUZZ_CHECK(line.compare(0, 3, "<B>") == 0);
      FUZZ_CHECK(line.compare(3 + title.size(), 4, "</B>") == 0);
    } else {
      FUZZ_CHECK(title == "unset");
    }
    if (isName) {
      FUZZ_CHECK(line.compare(0, 8, "&lt;&lt;") == 0);
      FUZZ_CHECK(name.size() >= 4 && name.size() <= 999 + 4);
      FUZZ_CHECK(name.compare(0, 2, "<<") == 0 && name.compare(name.size() - 2, 2, ">>") == 0);
      FUZZ_CHECK(line.compare(8, name.size() - 4, name, 2, name.size() - 4) == 0);
      // The next name of the groups, in page order, is this one.
      while (group < groups.size() && inGroup == groups[group].names.size()) {
        ++group;
        inGroup = 0;
      }
      FUZZ_CHECK(group < groups.size());
      FUZZ_CHECK(groups[group].names[inGroup] == name);
      ++inGroup;
    } else {
      FUZZ_CHECK(name == "unset");
    }
  }

  FUZZ_CHECK(groups.size() <= titleLines + 1);
  for (const NameGroup& each : groups) FUZZ_CHECK(!each.names.empty());
  // Every grouped name was met on the page: none is left over.
  FUZZ_CHECK(groups.empty() ||
             (group == groups.size() - 1 && inGroup == groups.back().names.size()));
  return 0;
}
