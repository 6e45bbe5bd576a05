/*
 * Reads the alias file line by line into pairs of marked names and stops at the first bad line;
 * pairs read before it stay in *aliases, so callers go by the result.
 */
#include "archive/alias_file.h"

#include <sstream>

#include "files/input_file.h"
#include "text/utf8.h"

namespace {

// Both markers must be there for a name to stay as it is: "A" becomes "<<A>>", but "<<A" becomes
// "<<<<A>>".
std::string WithMarkers(const std::string& name) {
  if (name.size() >= 4 && name.rfind("<<", 0) == 0 && name.compare(name.size() - 2, 2, ">>") == 0) {
    return name;
  }
  return "<<" + name + ">>";
}

}  // namespace

bool ReadAliasFile(const std::string& path, std::vector<NameAlias>* aliases, std::string* error) {
  std::string text;
  if (!ReadInputFile(path, "the alias file", kSmallInputFileBytes, &text, error)) return false;
  std::istringstream in(text);
  aliases->clear();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + " line " + std::to_string(number);
    const size_t tab = line.find('\t');
    // Exactly one tab, with text on both sides.
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size() ||
        line.find('\t', tab + 1) != std::string::npos) {
      *error = where + " is no pair \"NAME<TAB>NAME\"";
      return false;
    }
    if (!IsUtf8(line)) {
      *error = where + " is no UTF-8 text";
      return false;
    }
    aliases->push_back(
        {WithMarkers(line.substr(0, tab)), WithMarkers(line.substr(tab + 1)), number});
  }
  return true;
}
