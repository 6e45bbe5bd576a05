/*
 * Loads two descriptions of the same count into VoteCounts, one scraped line by line from ranklist
 * HTML and one parsed from JSON, and sets them side by side in a text report. Both readers turn
 * names back into raw bytes, from HTML escapes on one side and hex on the other, so that the name
 * maps can be compared key by key. Number parsers throw on bad input, and the public readers catch
 * that and turn it into a false result with a message. Callers should use the counts only after a
 * reader has returned true.
 */
#include "tools/ranklist-check/ranklist_check.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

namespace {

// Binary mode keeps the bytes of names as they are on every platform. An empty file still returns
// true with empty content, and the callers then reject it for what it lacks.
bool ReadWholeFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  *content = buffer.str();
  return true;
}

// The number that follows prefix at the start of line, if the line starts so.
bool ReadCounter(std::string_view line, std::string_view prefix, int64_t* value) {
  // substr clamps to the line's length, so a line shorter than the prefix simply fails to match.
  // After a match, stoll reads up to the first non-digit and ignores trailing markup; with no
  // number there it throws, which ReadRanklist catches.
  if (line.substr(0, prefix.size()) != prefix) return false;
  *value = std::stoll(std::string(line.substr(prefix.size())));
  return true;
}

// Turns only these two entities back into characters and copies everything else unchanged. Adding
// 3 to i, plus the loop's own step, skips the four characters of an entity: "&lt;&lt;A" becomes
// "<<A".
std::string Unescape(std::string_view html) {
  std::string text;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html.substr(i, 4) == "&lt;") {
      text += '<';
      i += 3;
    } else if (html.substr(i, 4) == "&gt;") {
      text += '>';
      i += 3;
    } else {
      text += html[i];
    }
  }
  return text;
}

// A ranked row: "  <tr[ bgcolor=...]><td>RANK</td><td>NAME</td><td>VOTES</td></tr>".
bool ReadRow(std::string_view line, std::string* name, int64_t* votes) {
  // The heading row also starts with "  <tr", so its Rank cell is used to leave it out before
  // stoll would meet a heading instead of a number.
  if (line.substr(0, 5) != "  <tr" || line.find("<td>Rank</td>") != std::string_view::npos)
    return false;
  const size_t first = line.find("<td>");
  const size_t nameStart = line.find("</td><td>", first);
  if (first == std::string_view::npos || nameStart == std::string_view::npos) return false;
  // The first separator ends the rank and the last one ends the name; if they are the same, the
  // row has too few cells. The 9 is the length of "</td><td>". In "
  // <tr><td>1</td><td>Ann</td><td>7</td></tr>" they stand at 11 and 23, so the name starts at 20
  // with length 3 and the votes at 32.
  const size_t nameEnd = line.rfind("</td><td>");
  if (nameEnd == nameStart) return false;
  *name = Unescape(line.substr(nameStart + 9, nameEnd - nameStart - 9));
  *votes = std::stoll(std::string(line.substr(nameEnd + 9)));
  return true;
}

// Two hex digits make one byte, so "536f" gives "So". stoi throws on a pair that does not start as
// a number, and ReadTruth reports it.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string Printable(const std::string& name) {
  std::string shown;
  // The unsigned type matters: a negative char would be widened with its sign and print as more
  // than two hex digits. Byte 0xe9 is shown as \xe9.
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace

bool ReadRanklist(const std::string& path, VoteCounts* counts, std::string* error) {
  std::string content;
  if (!ReadWholeFile(path, &content)) {
    *error = "cannot read " + path;
    return false;
  }
  *counts = {};
  int countersSeen = 0;
  std::istringstream lines(content);
  std::string line;
  // stoll throws on a missing or too large number. line is declared outside the try block so that
  // the handler can still quote the line that failed.
  try {
    while (std::getline(lines, line)) {
      std::string name;
      int64_t votes = 0;
      if (ReadCounter(line, "<div>Total votes: ", &counts->totalVotes) ||
          ReadCounter(line, "Votes with invalid time: ", &counts->invalidTimeVotes) ||
          ReadCounter(line, "Votes with repeated code: ", &counts->repeatedCodeVotes) ||
          ReadCounter(line, "Votes with too many names: ", &counts->tooManyNamesVotes) ||
          ReadCounter(line, "Valid votes: ", &counts->validVotes)) {
        ++countersSeen;
      } else if (ReadRow(line, &name, &votes)) {
        // emplace leaves an existing entry alone, so a repeated name is checked against the votes
        // stored first: 7 and then 7 passes, 7 and then 8 is an error.
        auto [entry, added] = counts->votesByName.emplace(name, votes);
        if (!added && entry->second != votes) {
          *error = "name " + Printable(name) + " shows different votes in two tables";
          return false;
        }
      }
    }
  } catch (const std::exception&) {
    *error = path + ": unreadable line: " + Printable(line);
    return false;
  }
  // A file without the counter lines may still have yielded rows, so this check keeps it from
  // passing as a count of zeros.
  if (countersSeen != 5) {
    *error = path + " holds no complete counters block";
    return false;
  }
  return true;
}

bool ReadTruth(const std::string& path, VoteCounts* counts, std::string* error) {
  std::string content;
  if (!ReadWholeFile(path, &content)) {
    *error = "cannot read " + path;
    return false;
  }
  try {
    const nlohmann::json truth = nlohmann::json::parse(content);
    *counts = {};
    // at() throws on a missing key and get on a value that is not a number, so an incomplete truth
    // file fails here instead of leaving a counter at 0.
    counts->totalVotes = truth.at("totalVotes").get<int64_t>();
    counts->invalidTimeVotes = truth.at("invalidTimeVotes").get<int64_t>();
    counts->repeatedCodeVotes = truth.at("repeatedCodeVotes").get<int64_t>();
    counts->tooManyNamesVotes = truth.at("tooManyNamesVotes").get<int64_t>();
    counts->validVotes = truth.at("validVotes").get<int64_t>();
    for (const auto& [hex, votes] : truth.at("votesByName").items()) {
      counts->votesByName[FromHex(hex)] = votes.get<int64_t>();
    }
  } catch (const std::exception& e) {
    *error = path + ": " + e.what();
    return false;
  }
  return true;
}

std::string CompareCounts(const VoteCounts& counted, const VoteCounts& truth, bool* equal) {
  std::string report;
  char row[160];
  *equal = true;
  std::snprintf(row, sizeof row, "%-28s %10s %10s\n", "", "counted", "truth");
  report += row;
  const struct {
    const char* label;
    int64_t counted, truth;
  } counters[] = {
      {"Total votes", counted.totalVotes, truth.totalVotes},
      {"Votes with invalid time", counted.invalidTimeVotes, truth.invalidTimeVotes},
      {"Votes with repeated code", counted.repeatedCodeVotes, truth.repeatedCodeVotes},
      {"Votes with too many names", counted.tooManyNamesVotes, truth.tooManyNamesVotes},
      {"Valid votes", counted.validVotes, truth.validVotes},
  };
  for (const auto& c : counters) {
    std::snprintf(row, sizeof row, "%-28s %10lld %10lld%s\n", c.label,
                  static_cast<long long>(c.counted), static_cast<long long>(c.truth),
                  c.counted == c.truth ? "" : "   <- differs");
    report += row;
    *equal = *equal && c.counted == c.truth;
  }
  // operator[] starts a new pair at 0 and 0, so a name found on one side only has 0 votes on the
  // other. A name listed with 0 votes therefore equals an absent one.
  std::map<std::string, std::pair<int64_t, int64_t>> names;
  for (const auto& [name, votes] : counted.votesByName) names[name].first = votes;
  for (const auto& [name, votes] : truth.votesByName) names[name].second = votes;
  int differing = 0;
  for (const auto& [name, pair] : names) {
    if (pair.first == pair.second) continue;
    ++differing;
    // The precision cuts a long name to 60 characters, which keeps the line within row. Only the
    // display is cut; the comparison above used the full name.
    std::snprintf(row, sizeof row, "  %-26.60s %10lld %10lld   <- differs\n",
                  Printable(name).c_str(), static_cast<long long>(pair.first),
                  static_cast<long long>(pair.second));
    report += row;
  }
  // The two sizes are for information and do not affect *equal: {A: 3} against {A: 3, B: 0} prints
  // 1 and 2 and still agrees.
  std::snprintf(row, sizeof row, "%-28s %10zu %10zu%s\n", "Names with votes",
                counted.votesByName.size(), truth.votesByName.size(),
                differing ? "" : "   (every name's votes equal)");
  report += row;
  *equal = *equal && differing == 0;
  return report;
}
