/*
 * Carries a season archive out to JSON or CSV and back in from JSON. Both writers let ForEachCount
 * hand them one count at a time, append its text to a StreamBuffer and spill that after the count,
 * so the export goes out piece by piece. The import works the same way in reverse: a parser
 * callback takes each finished count object, CountOf checks and converts it, and the archive
 * records it before the next one is read. JsonCountWriter and CountOf must agree on field names
 * and types. The mark and the schema version have to come before the counts, because the import
 * tests them while it reads.
 */
#include "archive/archive_export.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "archive/utf8_texts.h"
#include "report/json_text.h"

namespace {

// Written by the export and compared by the import: with another text here, documents exported
// earlier would be refused.
constexpr const char* kArchiveMark = "velmora season archive";

// Writes one count after another as JSON text into a string it does not own. The string must
// outlive the writer and may be emptied between two counts, since nothing here looks back at what
// was written.
class JsonCountWriter {
 public:
  explicit JsonCountWriter(std::string& out) : o_(out) {}

  // Commas and brackets are written by hand, so a new field needs its own separator, and a line in
  // CountOf if the import is to keep it. The comma between two counts comes before the later one,
  // which is why the caller must say whether this count is the first.
  void Write(const ArchivedCount& c, bool first) {
    o_ += first ? "\n{" : ",\n{";
    Text("contestDate", c.contestDate);
    o_ += ',';
    Text("countedAt", c.countedAt);
    o_ += ',';
    Bool("final", c.final);
    o_ += ",\n ";
    Number("maxNamesPerVote", c.maxNamesPerVote);
    o_ += ',';
    Bool("useNameList", c.useNameList);
    o_ += ',';
    Bool("nameListLoaded", c.nameListLoaded);
    o_ += ',';
    Bool("nameListApplied", c.nameListApplied);
    o_ += ',';
    Text("board", c.board);
    o_ += ",\n ";
    Number("totalVotes", c.totalVotes);
    o_ += ',';
    Number("invalidTimeVotes", c.invalidTimeVotes);
    o_ += ',';
    Number("repeatedCodeVotes", c.repeatedCodeVotes);
    o_ += ',';
    Number("tooManyNamesVotes", c.tooManyNamesVotes);
    o_ += ',';
    Number("validVotes", c.validVotes);
    o_ += ",\n ";
    // Groups are written in their order because a rank refers to them by position: "table" 0 is
    // the first group here, and the number after the last group is the table of remaining names.
    Key("groups");
    o_ += '[';
    for (size_t g = 0; g < c.groups.size(); ++g) {
      o_ += g ? ",\n  {" : "\n  {";
      Bytes("title", c.groups[g].title);
      o_ += ',';
      Key("names");
      o_ += '[';
      for (size_t n = 0; n < c.groups[g].names.size(); ++n) {
        o_ += n ? ",\n   {" : "\n   {";
        Bytes("name", c.groups[g].names[n]);
        o_ += '}';
      }
      o_ += "]}";
    }
    o_ += "],\n ";
    Key("names");
    o_ += '[';
    for (size_t n = 0; n < c.names.size(); ++n) {
      const ArchivedName& name = c.names[n];
      o_ += n ? ",\n  {" : "\n  {";
      Bytes("name", name.name);
      o_ += ',';
      Number("votes", name.votes);
      o_ += ',';
      Bool("listed", name.listed);
      o_ += ',';
      Key("ranks");
      o_ += '[';
      for (size_t r = 0; r < name.ranks.size(); ++r) {
        o_ += r ? ",{" : "{";
        Number("table", name.ranks[r].table);
        o_ += ',';
        Number("rank", name.ranks[r].rank);
        o_ += '}';
      }
      o_ += "]}";
    }
    o_ += "]}";
  }

 private:
  // Keys are this writer's own plain names: nothing in them needs escaping.
  void Key(std::string_view key) {
    o_ += '"';
    o_ += key;
    o_ += "\":";
  }
  void Text(std::string_view key, std::string_view utf8) {
    Key(key);
    AppendJsonString(o_, utf8);
  }
  void Number(std::string_view key, long long value) {
    Key(key);
    AppendNumber(o_, value);
  }
  void Bool(std::string_view key, bool value) {
    Key(key);
    o_ += value ? "true" : "false";
  }
  // The text for people, and the exact bytes as "<key>Hex".
  void Bytes(std::string_view key, const std::string& sjis) {
    Text(key, utf8_.Of(sjis));
    o_ += ',';
    Key(std::string(key) + "Hex");
    o_ += '"';
    o_ += HexOfBytes(sjis);
    o_ += '"';
  }

  std::string& o_;
  Utf8Texts utf8_;
};

}  // namespace

bool WriteArchiveJson(std::FILE* out, SeasonArchive& archive, std::string* readError) {
  StreamBuffer buffer(out);
  JsonCountWriter writer(buffer.text());
  // The mark and the version go first: the import refuses a count object that comes before the
  // mark, and can turn down a newer schema before it has recorded anything.
  buffer.text() += "{\"archive\":\"";
  buffer.text() += kArchiveMark;
  buffer.text() += "\",\"schemaVersion\":";
  AppendNumber(buffer.text(), kArchiveSchemaVersion);
  buffer.text() += ",\n\"counts\":[";
  bool first = true;
  // Cleared first, so that a false result with the text still empty means that writing failed, not
  // reading.
  readError->clear();
  const bool read = archive.ForEachCount(
      [&](const ArchivedCount& count) {
        writer.Write(count, first);
        first = false;
        // The spill's result goes back to ForEachCount, so a failed write ends the walk through
        // the archive.
        return buffer.Spill();
      },
      readError);
  // After a failure the closing brackets are not added, and what has reached the stream is an
  // incomplete document.
  if (!read) return false;
  buffer.text() += "\n]}\n";
  return buffer.Flush();
}

namespace {

void AppendBool(std::string& out, bool value) {
  out += value ? '1' : '0';
}

}  // namespace

// Writes three kinds of rows under one header of 20 columns, told apart by "record": one "count"
// row per count, a "group" row per name listed in a group, and a "rank" row per place a name
// holds. The first 14 columns repeat the count's own fields; the last six are record, table, rank,
// name, votes and listed, and a row leaves empty those that do not apply. Every row must keep its
// commas, or later values move into the wrong column.
bool WriteArchiveCsv(std::FILE* out, SeasonArchive& archive, std::string* readError) {
  StreamBuffer buffer(out);
  std::string& o = buffer.text();
  Utf8Texts utf8;
  o += "count,contestDate,countedAt,final,maxNamesPerVote,useNameList,nameListLoaded,"
       "nameListApplied,board,totalVotes,invalidTimeVotes,repeatedCodeVotes,tooManyNamesVotes,"
       "validVotes,record,table,rank,name,votes,listed\r\n";
  int64_t number = 0;
  std::string countFields;
  readError->clear();
  const bool read = archive.ForEachCount(
      [&](const ArchivedCount& c) {
        // Every row starts with its count's fields, so that a spreadsheet can
        // filter the rows of a day or a setting.
        countFields.clear();
        // The number is the count's place in this export, from 1; it ties together the rows of one
        // count.
        AppendNumber(countFields, ++number);
        for (const std::string* text : {&c.contestDate, &c.countedAt}) {
          countFields += ',';
          AppendCsvField(countFields, *text);
        }
        countFields += ',';
        AppendBool(countFields, c.final);
        countFields += ',';
        AppendNumber(countFields, c.maxNamesPerVote);
        for (const bool flag : {c.useNameList, c.nameListLoaded, c.nameListApplied}) {
          countFields += ',';
          AppendBool(countFields, flag);
        }
        countFields += ',';
        AppendCsvField(countFields, c.board);
        for (const int32_t counter : {c.totalVotes, c.invalidTimeVotes, c.repeatedCodeVotes,
                                      c.tooManyNamesVotes, c.validVotes}) {
          countFields += ',';
          AppendNumber(countFields, counter);
        }
        o += countFields;
        // Five commas after "count" stand for the five empty columns table to listed.
        o += ",count,,,,,\r\n";
        for (const ArchivedGroup& group : c.groups) {
          for (const std::string& name : group.names) {
            o += countFields;
            o += ",group,";
            AppendCsvField(o, utf8.Of(group.title));
            o += ",,";
            AppendCsvField(o, utf8.Of(name));
            o += ",,\r\n";
          }
        }
        for (const ArchivedName& name : c.names) {
          // A name gets one row for each table that ranks it, so its votes can appear several
          // times and must not be summed over rows. A name without ranks gets no "rank" row.
          for (const ArchivedRank& rank : name.ranks) {
            o += countFields;
            o += ",rank,";
            // With three groups, tables 0 to 2 take their group's title and table 3 is the
            // remainder. The sign is tested before the cast to an unsigned type.
            const bool isGroup =
                rank.table >= 0 && static_cast<size_t>(rank.table) < c.groups.size();
            AppendCsvField(o, isGroup ? utf8.Of(c.groups[static_cast<size_t>(rank.table)].title)
                                      : kRemainderTableTitle);
            o += ',';
            AppendNumber(o, rank.rank);
            o += ',';
            AppendCsvField(o, utf8.Of(name.name));
            o += ',';
            AppendNumber(o, name.votes);
            o += ',';
            AppendBool(o, name.listed);
            o += "\r\n";
          }
        }
        return buffer.Spill();
      },
      readError);
  if (!read) return false;
  return buffer.Flush();
}

namespace {

using nlohmann::json;

// A fault of the document; what() says what is wrong.
struct ImportFault {
  std::string what;
};

// The reference points into object and is valid only as long as that is. Throws when the key is
// absent, so every field CountOf asks for is mandatory.
const json& Field(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) throw ImportFault{std::string("no \"") + key + "\""};
  return *found;
}

std::string TextOf(const json& object, const char* key) {
  const json& value = Field(object, key);
  if (!value.is_string()) throw ImportFault{std::string("\"") + key + "\" is no text"};
  return value.get<std::string>();
}

bool BoolOf(const json& object, const char* key) {
  const json& value = Field(object, key);
  if (!value.is_boolean()) throw ImportFault{std::string("\"") + key + "\" is not true or false"};
  return value.get<bool>();
}

int32_t IntOf(const json& object, const char* key) {
  const json& value = Field(object, key);
  // The range is tested on 64 bits before the value is narrowed: 2147483648 is refused instead of
  // turning negative. A number written as 3.0 is refused as well, because the parser stores it as
  // floating point.
  if (!value.is_number_integer() || value.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
      value.get<int64_t>() > std::numeric_limits<int32_t>::max()) {
    throw ImportFault{std::string("\"") + key + "\" is no whole number of 32 bits"};
  }
  return static_cast<int32_t>(value.get<int64_t>());
}

const json& ArrayOf(const json& object, const char* key) {
  const json& value = Field(object, key);
  if (!value.is_array()) throw ImportFault{std::string("\"") + key + "\" is no list"};
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that "<key>Hex" spells; the text beside it is for people only.
std::string BytesOf(const json& object, const char* key) {
  const std::string hexKey = std::string(key) + "Hex";
  const std::string hex = TextOf(object, hexKey.c_str());
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // Takes two digits a byte: "3c" is 3 * 16 + 12 = 60, the character "<". A bad digit ends the
  // loop, and an odd last digit is never reached.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes += static_cast<char>(high * 16 + low);
  }
  // One test catches both cases: "3c3" yields one byte, and 1 * 2 is not 3. Empty text passes and
  // gives no bytes.
  if (bytes.size() * 2 != hex.size()) {
    throw ImportFault{"\"" + hexKey + "\" is no hexadecimal text of whole bytes"};
  }
  return bytes;
}

void CheckObject(const json& value, const char* what) {
  if (!value.is_object()) throw ImportFault{std::string(what) + " is no object"};
}

// Builds the count from the parsed object and throws ImportFault at the first field that is absent
// or of the wrong type. Fields with unknown names are ignored. The groups are read before the
// names, since the range of valid table numbers depends on how many groups there are.
ArchivedCount CountOf(const json& object) {
  CheckObject(object, "the count");
  ArchivedCount c;
  c.contestDate = TextOf(object, "contestDate");
  c.countedAt = TextOf(object, "countedAt");
  c.final = BoolOf(object, "final");
  c.maxNamesPerVote = IntOf(object, "maxNamesPerVote");
  c.useNameList = BoolOf(object, "useNameList");
  c.nameListLoaded = BoolOf(object, "nameListLoaded");
  c.nameListApplied = BoolOf(object, "nameListApplied");
  c.board = TextOf(object, "board");
  c.totalVotes = IntOf(object, "totalVotes");
  c.invalidTimeVotes = IntOf(object, "invalidTimeVotes");
  c.repeatedCodeVotes = IntOf(object, "repeatedCodeVotes");
  c.tooManyNamesVotes = IntOf(object, "tooManyNamesVotes");
  c.validVotes = IntOf(object, "validVotes");
  for (const json& group : ArrayOf(object, "groups")) {
    CheckObject(group, "a group");
    ArchivedGroup& g = c.groups.emplace_back(ArchivedGroup{BytesOf(group, "title"), {}});
    for (const json& name : ArrayOf(group, "names")) {
      CheckObject(name, "a group's name");
      g.names.push_back(BytesOf(name, "name"));
    }
  }
  // One more than the groups, for the table of remaining names: three groups allow the table
  // numbers 0 to 3.
  const int32_t tables = static_cast<int32_t>(c.groups.size()) + 1;
  for (const json& name : ArrayOf(object, "names")) {
    CheckObject(name, "a name");
    ArchivedName& n = c.names.emplace_back(
        ArchivedName{BytesOf(name, "name"), IntOf(name, "votes"), BoolOf(name, "listed"), {}});
    for (const json& rank : ArrayOf(name, "ranks")) {
      CheckObject(rank, "a rank");
      const ArchivedRank r{IntOf(rank, "table"), IntOf(rank, "rank")};
      if (r.table < 0 || r.table >= tables) {
        throw ImportFault{"a rank names table " + std::to_string(r.table) + " of " +
                          std::to_string(tables)};
      }
      n.ranks.push_back(r);
    }
  }
  return c;
}

// What the parser says, without its library's prefix.
std::string ParseMessage(const std::exception& e) {
  std::string text = e.what();
  if (text.rfind("[json.exception.", 0) == 0) {
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

bool ImportArchiveJson(std::istream& in, SeasonArchive& archive, int64_t* imported,
                       std::string* error) {
  *imported = 0;
  std::string topKey;
  bool marked = false;
  bool sawCounts = false;
  // Each count is recorded as soon as it is read and then dropped, so that a
  // season's document never stands in memory whole.
  const json::parser_callback_t take = [&](int depth, json::parse_event_t event, json& parsed) {
    // The document's own keys arrive at depth 1 and those inside a count at depth 3, so topKey
    // stays "counts" while the counts are read.
    if (depth == 1 && event == json::parse_event_t::key) {
      topKey = parsed.get<std::string>();
      sawCounts = sawCounts || topKey == "counts";
    } else if (depth == 1 && event == json::parse_event_t::value) {
      // Value events come for plain values, not for lists or objects, so both header fields are
      // judged here as soon as they are read.
      if (topKey == "archive") marked = parsed == kArchiveMark;
      if (topKey == "schemaVersion" &&
          (!parsed.is_number_integer() || parsed.get<int64_t>() > kArchiveSchemaVersion)) {
        throw ImportFault{
            "it was exported from an archive of a newer schema than this program "
            "reads (up to " +
            std::to_string(kArchiveSchemaVersion) + ")"};
      }
    } else if (depth == 2 && event == json::parse_event_t::object_end && topKey == "counts") {
      if (!marked) throw ImportFault{"it is no export of a season archive"};
      // Fixed before the work starts, because *imported grows only after Record succeeds. A fault
      // in the second count is reported as "count 2: ..." while *imported stays 1.
      const int64_t place = *imported + 1;
      try {
        const ArchivedCount count = CountOf(parsed);
        std::string recordError;
        if (!archive.Record(count, nullptr, &recordError)) throw ImportFault{recordError};
      } catch (const ImportFault& fault) {
        throw ImportFault{"count " + std::to_string(place) + ": " + fault.what};
      }
      ++*imported;
      // False makes the parser discard the object, which leaves the "counts" list empty as long as
      // it holds nothing but objects.
      return false;
    }
    return true;
  };
  try {
    const json top = json::parse(in, take);
    if (!top.is_object() || !marked) throw ImportFault{"it is no export of a season archive"};
    // Must come before the lookup below: operator[] on a const json requires that the key exists.
    if (!sawCounts) throw ImportFault{"it holds no \"counts\""};
    // Every count object was taken and dropped; anything left is none.
    const json& left = top["counts"];
    if (!left.is_array()) throw ImportFault{"its \"counts\" is no list"};
    if (!left.empty()) throw ImportFault{"one of its counts is no object"};
  } catch (const ImportFault& fault) {
    *error = fault.what;
    return false;
  } catch (const json::exception& e) {
    *error = "it is no JSON document: " + ParseMessage(e);
    return false;
  }
  return true;
}
