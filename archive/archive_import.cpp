/*
 * Reads an exported JSON document into an archive as a stream, so that one count at a time stands
 * in memory. ImportArchiveJson puts PlaceKeepingReader under the parser, to follow lines and the
 * length of texts, and hands the parser's events to Importer. Top-level names go to the archive in
 * batches, ahead of the first count; a count is checked by CountOf when its object closes, then
 * recorded and dropped from the tree. The field functions throw ImportFault with the field's path,
 * to which ImportArchiveJson adds the place. Counts recorded before a fault are not undone here.
 */
#include "archive/archive_import.h"

#include <algorithm>
#include <array>
#include <ios>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <streambuf>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_export.h"

namespace {

using nlohmann::json;

// The JSON values one count may take, a bound well above the largest count
// (kMostNamesPerCount names, each in a few tables, in the count and its
// review): a document cannot make one count take memory without end.
constexpr int64_t kMostValuesPerCount = int64_t{16} << 20;
// Nothing of an export nests deeper than this.
constexpr int kMostDepth = 12;
// Names given pages are added this many at a time.
constexpr size_t kNamesPerBatch = 1024;

// Reads from a source as the parser asks, and knows the line it stands on.
// A text or number longer than kMostTokenBytes ends what it gives (the parser
// then finds the document cut short, and tooLong() says why).
class PlaceKeepingReader : public std::streambuf {
 public:
  explicit PlaceKeepingReader(std::streambuf* source) : source_(source) {}

  // The line of the next byte to be read, from 1.
  int64_t Line() const { return lines_ + std::count(eback(), gptr(), '\n') + 1; }
  bool tooLong() const { return tooLong_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    lines_ += std::count(eback(), egptr(), '\n');
    if (tooLong_) return traits_type::eof();
    const std::streamsize got = source_->sgetn(buffer_.data(), buffer_.size());
    if (got <= 0) {
      // The old bytes' newlines are in lines_ already; an empty get area keeps Line() from
      // counting them again at the end of the source.
      setg(buffer_.data(), buffer_.data(), buffer_.data());
      return traits_type::eof();
    }
    const size_t kept = Scan(static_cast<size_t>(got));
    setg(buffer_.data(), buffer_.data(), buffer_.data() + kept);
    // Scan gives 0 when a run reached the limit at the end of the last buffer and goes on in this
    // one: with 65536 bytes counted, the first new byte is one too many. There is then no byte to
    // hand out.
    if (kept == 0) return traits_type::eof();
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  // Follows the run of the text or number being read through the new bytes;
  // how many of them may be given.
  size_t Scan(size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const char c = buffer_[i];
      if (inText_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          inText_ = false;
          run_ = 0;
          continue;
        }
      } else if (c == '"') {
        inText_ = true;
        run_ = 0;
        continue;
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == ',' || c == ':' ||
                 c == '[' || c == ']' || c == '{' || c == '}') {
        run_ = 0;
        continue;
      }
      // Exactly kMostTokenBytes pass; the next byte is held back with all after it, and i is the
      // number that may be given.
      if (++run_ > kMostTokenBytes) {
        tooLong_ = true;
        return i;
      }
    }
    return size;
  }

  std::streambuf* source_;
  std::array<char, 65536> buffer_{};
  int64_t lines_ = 0;  // in the bytes before the buffer's
  bool inText_ = false;
  bool escaped_ = false;
  size_t run_ = 0;
  bool tooLong_ = false;
};

// A fault of the document: where (a field's path within its count or entry)
// and what is wrong.
struct ImportFault {
  std::string where;
  std::string what;
};

std::string Join(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

std::string At(const std::string& where, size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

// The reference points into the parsed document and lives only as long as object does.
const json& Field(const json& object, const std::string& where, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) throw ImportFault{Join(where, key), "is missing"};
  return *found;
}

std::string TextOf(const json& object, const std::string& where, const char* key,
                   size_t mostBytes) {
  const json& value = Field(object, where, key);
  // get_ref would throw a json exception on another type, which ImportArchiveJson would report as
  // no JSON document; this check keeps it a fault of the field.
  if (!value.is_string()) throw ImportFault{Join(where, key), "is no text"};
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() > mostBytes) {
    throw ImportFault{Join(where, key), "is longer than " + std::to_string(mostBytes) + " bytes"};
  }
  return text;
}

// A text of printable ASCII only (addresses, keys and ids, as recorded).
std::string AsciiOf(const json& object, const std::string& where, const char* key,
                    size_t mostBytes) {
  std::string text = TextOf(object, where, key, mostBytes);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // 0x20 itself is refused, so a key with a space, such as 11 22, does not pass. An empty text
    // does; a caller that needs at least one byte checks for itself.
    if (byte <= 0x20 || byte >= 0x7f) {
      throw ImportFault{Join(where, key), "holds a byte that is no printable ASCII"};
    }
  }
  return text;
}

bool BoolOf(const json& object, const std::string& where, const char* key) {
  const json& value = Field(object, where, key);
  if (!value.is_boolean()) throw ImportFault{Join(where, key), "is not true or false"};
  return value.get<bool>();
}

// A whole number from least to most.
int64_t NumberOf(const json& object, const std::string& where, const char* key, int64_t least,
                 int64_t most) {
  const json& value = Field(object, where, key);
  // The parser keeps numbers above the signed range as unsigned, and get<int64_t> would turn them
  // negative. A value with a fraction or exponent, even 1.0, is a float and is refused as well.
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() &&
       value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
    throw ImportFault{Join(where, key), "is no whole number"};
  }
  const int64_t number = value.get<int64_t>();
  if (number < least) {
    throw ImportFault{Join(where, key),
                      std::to_string(number) + " is below " + std::to_string(least)};
  }
  if (number > most) {
    throw ImportFault{Join(where, key),
                      std::to_string(number) + " is above " + std::to_string(most)};
  }
  return number;
}

// most has to fit in int32_t, as the values the callers pass do, or the cast would cut the number.
int32_t CountOf32(const json& object, const std::string& where, const char* key, int64_t most) {
  return static_cast<int32_t>(NumberOf(object, where, key, 0, most));
}

const json& ArrayOf(const json& object, const std::string& where, const char* key,
                    size_t mostItems) {
  const json& value = Field(object, where, key);
  if (!value.is_array()) throw ImportFault{Join(where, key), "is no list"};
  if (value.size() > mostItems) {
    throw ImportFault{Join(where, key),
                      "holds more than " + std::to_string(mostItems) + " entries"};
  }
  return value;
}

void CheckObject(const json& value, const std::string& where) {
  if (!value.is_object()) throw ImportFault{where, "is no object"};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that "<key>Hex" spells (the text beside it is for people only),
// from leastBytes to mostBytes of them.
std::string BytesOf(const json& object, const std::string& where, const char* key,
                    size_t leastBytes, size_t mostBytes) {
  const std::string hexKey = std::string(key) + "Hex";
  const std::string hex = TextOf(object, where, hexKey.c_str(), kMostTokenBytes);
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // The loop stops at the first bad digit and leaves out a last single one, so the length check
  // below catches both: "8163f" gives two bytes, and 2 * 2 is not 5.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes += static_cast<char>(high * 16 + low);
  }
  if (bytes.size() * 2 != hex.size()) {
    throw ImportFault{Join(where, hexKey), "is no hexadecimal text of whole bytes"};
  }
  if (bytes.size() < leastBytes) throw ImportFault{Join(where, hexKey), "is empty"};
  if (bytes.size() > mostBytes) {
    throw ImportFault{Join(where, hexKey),
                      "spells more than " + std::to_string(mostBytes) + " bytes"};
  }
  return bytes;
}

bool Digits(const std::string& text, size_t at, size_t count, int* value) {
  *value = 0;
  // The index is checked before each byte is read, so a text that ends early gives false. *value
  // means something only when the result is true.
  for (size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

bool IsDateAt(const std::string& text, size_t at) {
  int year, month, day;
  // The order matters: Digits has shown that four bytes stand there before text[at + 4] is read,
  // and a std::string gives a zero byte at its very end, so a short text fails here without a read
  // beyond it.
  if (!Digits(text, at, 4, &year) || text[at + 4] != '/' || !Digits(text, at + 5, 2, &month) ||
      text[at + 7] != '/' || !Digits(text, at + 8, 2, &day)) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // In 2004 February has 28 + 1 days, so the 29th passes; in 2006, and in 1900, a century not
  // divisible by 400, it is refused. The month had to be checked first, as it indexes kDays.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Serves both the count's names and the review's. tables is the number of groups plus one, and
// validVotes the most that a single name may have, so both must be known before the call.
std::vector<ArchivedName> NamesOf(const json& list, const std::string& where, size_t tables,
                                  int32_t validVotes) {
  std::vector<ArchivedName> names;
  names.reserve(list.size());
  std::set<std::string> seen;
  for (size_t n = 0; n < list.size(); ++n) {
    const std::string at = At(where, n);
    const json& name = list[n];
    CheckObject(name, at);
    ArchivedName& out = names.emplace_back();
    out.name = BytesOf(name, at, "name", 1, kMostNameBytes);
    if (!seen.insert(out.name).second) {
      throw ImportFault{Join(at, "nameHex"), "names a name the count holds already"};
    }
    out.votes = CountOf32(name, at, "votes", validVotes);
    out.listed = BoolOf(name, at, "listed");
    const json& ranks = ArrayOf(name, at, "ranks", tables);
    // Starting at -1 lets table 0 come first; after that each table must be greater than the last,
    // so no name is ranked twice in one table.
    int64_t lastTable = -1;
    for (size_t r = 0; r < ranks.size(); ++r) {
      const std::string rankAt = At(Join(at, "ranks"), r);
      CheckObject(ranks[r], rankAt);
      const int64_t table =
          NumberOf(ranks[r], rankAt, "table", 0, static_cast<int64_t>(tables) - 1);
      if (table <= lastTable)
        throw ImportFault{Join(rankAt, "table"), "does not follow the one before"};
      lastTable = table;
      // No rank can lie beyond the number of names: with three names, 1 to 3 pass.
      const int64_t rank = NumberOf(ranks[r], rankAt, "rank", 1, static_cast<int64_t>(list.size()));
      out.ranks.push_back({static_cast<int32_t>(table), static_cast<int32_t>(rank)});
    }
  }
  return names;
}

std::vector<ArchivedThread> ThreadsOf(const json& count) {
  std::vector<ArchivedThread> threads;
  if (!count.contains("threads")) return threads;  // an export from before threads were kept
  const json& list = ArrayOf(count, "", "threads", kMostNamesPerCount);
  for (size_t t = 0; t < list.size(); ++t) {
    const std::string at = At("threads", t);
    CheckObject(list[t], at);
    threads.push_back({AsciiOf(list[t], at, "key", kMostNameBytes),
                       BytesOf(list[t], at, "title", 0, kMostTextBytes),
                       AsciiOf(list[t], at, "url", kMostTextBytes)});
  }
  return threads;
}

ReviewLevel LevelOf(const json& object, const std::string& where, const char* key) {
  ReviewLevel level;
  if (!ReviewLevelOfName(TextOf(object, where, key, kMostNameBytes), &level)) {
    throw ImportFault{Join(where, key), "is none of \"watch\", \"suspicious\", \"high\""};
  }
  return level;
}

// c must already hold the count's groups, names and valid votes, which bound the review's; CountOf
// therefore calls this last. A missing field and null both mean that the count has no review.
std::optional<ArchivedReview> ReviewOf(const json& count, const ArchivedCount& c) {
  const auto found = count.find("review");
  if (found == count.end() || found->is_null()) return std::nullopt;
  const json& review = *found;
  CheckObject(review, "review");
  ArchivedReview r;
  r.cleanLevel = LevelOf(review, "review", "cleanLevel");
  r.validVotes = CountOf32(review, "review", "validVotes", c.validVotes);
  r.names = NamesOf(ArrayOf(review, "review", "names", kMostNamesPerCount), "review.names",
                    c.groups.size() + 1, r.validVotes);
  // The cleaned count only takes votes away.
  std::map<std::string_view, int32_t> official;
  for (const ArchivedName& name : c.names) official.emplace(name.name, name.votes);
  for (size_t n = 0; n < r.names.size(); ++n) {
    const auto known = official.find(r.names[n].name);
    if (known == official.end()) {
      throw ImportFault{At("review.names", n) + ".nameHex", "names a name the count does not"};
    }
    if (r.names[n].votes > known->second) {
      throw ImportFault{At("review.names", n) + ".votes", std::to_string(r.names[n].votes) +
                                                              " is more than the count's " +
                                                              std::to_string(known->second)};
    }
  }
  const json& clusters = ArrayOf(review, "review", "clusters", kMostNamesPerCount);
  for (size_t k = 0; k < clusters.size(); ++k) {
    const std::string at = At("review.clusters", k);
    CheckObject(clusters[k], at);
    ArchivedCluster& cluster = r.clusters.emplace_back();
    cluster.id = AsciiOf(clusters[k], at, "id", kMostNameBytes);
    if (cluster.id.empty()) throw ImportFault{Join(at, "id"), "is empty"};
    cluster.level = LevelOf(clusters[k], at, "level");
    // "watch" is a level that LevelOf accepts, yet too low for a cluster, so it needs this check
    // of its own.
    if (cluster.level < ReviewLevel::kSuspicious) {
      throw ImportFault{Join(at, "level"), "is below \"suspicious\", which the archive keeps"};
    }
    const json& kinds = ArrayOf(clusters[k], at, "kinds", 64);
    for (size_t i = 0; i < kinds.size(); ++i) {
      SignalKind kind;
      if (!kinds[i].is_string() || !SignalKindOfName(kinds[i].get<std::string>(), &kind)) {
        throw ImportFault{At(Join(at, "kinds"), i), "is no kind of signal"};
      }
      if (std::find(cluster.kinds.begin(), cluster.kinds.end(), kind) != cluster.kinds.end()) {
        throw ImportFault{At(Join(at, "kinds"), i), "is given twice"};
      }
      cluster.kinds.push_back(kind);
    }
    if (cluster.kinds.empty()) throw ImportFault{Join(at, "kinds"), "is empty"};
    cluster.votes = CountOf32(clusters[k], at, "votes", c.validVotes);
    cluster.dismissed = BoolOf(clusters[k], at, "dismissed");
  }
  return r;
}

// The order of reading follows what the checks need: the counters before the names they bound, the
// groups before the tables of the names, and all of these before the review.
ArchivedCount CountOf(const json& object) {
  CheckObject(object, "the count");
  ArchivedCount c;
  c.contestDate = TextOf(object, "", "contestDate", kMostNameBytes);
  if (!IsCalendarDate(c.contestDate)) {
    throw ImportFault{"contestDate", "\"" + c.contestDate + "\" is no date YYYY/MM/DD"};
  }
  c.countedAt = TextOf(object, "", "countedAt", kMostNameBytes);
  if (!IsExportedTime(c.countedAt)) {
    throw ImportFault{"countedAt", "\"" + c.countedAt + "\" is no time YYYY/MM/DD HH:MM:SS"};
  }
  c.final = BoolOf(object, "", "final");
  c.maxNamesPerVote = static_cast<int32_t>(NumberOf(object, "", "maxNamesPerVote",
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  c.useNameList = BoolOf(object, "", "useNameList");
  c.nameListLoaded = BoolOf(object, "", "nameListLoaded");
  c.nameListApplied = BoolOf(object, "", "nameListApplied");
  c.board = TextOf(object, "", "board", kMostTextBytes);
  constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
  c.totalVotes = CountOf32(object, "", "totalVotes", kMost);
  c.invalidTimeVotes = CountOf32(object, "", "invalidTimeVotes", c.totalVotes);
  c.repeatedCodeVotes = CountOf32(object, "", "repeatedCodeVotes", c.totalVotes);
  c.tooManyNamesVotes = CountOf32(object, "", "tooManyNamesVotes", c.totalVotes);
  c.validVotes = CountOf32(object, "", "validVotes", c.totalVotes);
  // Added as int64_t, since four counters of up to 2147483647 could overflow int32_t. With 20, 15
  // and 5 votes turned away and 60 valid, the total has to be 100.
  if (int64_t{c.invalidTimeVotes} + c.repeatedCodeVotes + c.tooManyNamesVotes + c.validVotes !=
      c.totalVotes) {
    throw ImportFault{"totalVotes",
                      std::to_string(c.totalVotes) + " is not the sum of the other four counters"};
  }
  const json& groups = ArrayOf(object, "", "groups", kMostNamesPerCount);
  size_t groupNames = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::string at = At("groups", g);
    CheckObject(groups[g], at);
    ArchivedGroup& group = c.groups.emplace_back();
    group.title = BytesOf(groups[g], at, "title", 0, kMostTextBytes);
    // The groups share one allowance: of 65536 names, a first group of 60000 leaves 5536 for those
    // after it.
    const json& names = ArrayOf(groups[g], at, "names", kMostNamesPerCount - groupNames);
    groupNames += names.size();
    for (size_t n = 0; n < names.size(); ++n) {
      CheckObject(names[n], At(Join(at, "names"), n));
      group.names.push_back(BytesOf(names[n], At(Join(at, "names"), n), "name", 1, kMostNameBytes));
    }
  }
  // One table for each group and one more, so two groups allow the tables 0 to 2.
  c.names = NamesOf(ArrayOf(object, "", "names", kMostNamesPerCount), "names", c.groups.size() + 1,
                    c.validVotes);
  c.threads = ThreadsOf(object);
  c.review = ReviewOf(object, c);
  return c;
}

// What the parser says, without its library's prefix.
std::string ParseMessage(const std::exception& e) {
  std::string text = e.what();
  // what() begins like "[json.exception.parse_error.101] parse error"; the part after the first "]
  // " is kept. A message of another form stays whole.
  if (text.rfind("[json.exception.", 0) == 0) {
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// The import's state between the parser's events.
class Importer {
 public:
  // Keeps references and a pointer only: the archive, the reader and *imported must outlive the
  // importer.
  Importer(SeasonArchive& archive, const PlaceKeepingReader& place, int64_t* imported)
      : archive_(archive), place_(place), imported_(imported) {}

  // The parser's callback; throws ImportFault.
  bool Take(int depth, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    // Comes first, since keys_ has room for the depths 0 to 12 and is indexed by depth below.
    if (depth > kMostDepth) throw ImportFault{"", "nests deeper than an export does"};
    if (event == Event::key) {
      keys_[static_cast<size_t>(depth)] = parsed.get<std::string>();
      if (depth == 1) TopKey();
      return true;
    }
    // The last key seen at depth 1, so it names the top field that the present event lies in.
    // Entries of a top list come at depth 2, a count's fields at 3 and the entries of its lists at
    // 4.
    const std::string& top = keys_[1];
    if (depth == 1 && event == Event::value) {
      TopValue(parsed);
      return true;
    }
    if (depth >= 2 && top == "counts") return InCount(depth, event, parsed);
    if (depth >= 2 && top == "names") return InNames(depth, event, parsed);
    return true;
  }

  // After the document: the names not yet added, and what the whole says.
  void Finish(const json& document) {
    Flush();
    if (!document.is_object() || !marked_)
      throw ImportFault{"", "it is no export of a season archive"};
    if (!sawCounts_) throw ImportFault{"", "it holds no \"counts\""};
    // Every count object was taken and dropped; anything left is none.
    const json& left = document.at("counts");
    if (!left.is_array()) throw ImportFault{"counts", "is no list"};
    if (!left.empty()) throw ImportFault{"counts", "holds an entry that is no object"};
  }

  // Where the reading stands, for a message: the count (from 1) and the
  // line it starts on, or the line read up to.
  std::string Place(const std::string& where) const {
    // *imported_ is the number of counts done, so the open one is that plus 1. The line read up to
    // may be far below a count's start, so a count is placed by its first line.
    std::string text = inCount_ ? "count " + std::to_string(*imported_ + 1) + " (line " +
                                      std::to_string(countLine_) + ")"
                                : "line " + std::to_string(place_.Line());
    if (!where.empty()) text += ", " + where;
    return text;
  }

 private:
  void TopKey() {
    const std::string& key = keys_[1];
    if (key == "counts") {
      sawCounts_ = true;
      Flush();  // every name has its page before a count names it
    }
    if (key == "names" && sawCounts_) {
      throw ImportFault{"names", "comes after \"counts\"; an export lists the names first"};
    }
  }

  void TopValue(const json& parsed) {
    const std::string& key = keys_[1];
    if (key == "archive") marked_ = parsed == kArchiveExportMark;
    if (key == "schemaVersion" &&
        (!parsed.is_number_integer() || parsed.get<int64_t>() > kArchiveSchemaVersion)) {
      throw ImportFault{"",
                        "it was exported from an archive of a newer schema than this program "
                        "reads (up to " +
                            std::to_string(kArchiveSchemaVersion) + ")"};
    }
  }

  bool InCount(int depth, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    if (depth == 2 && event == Event::object_start) {
      if (!marked_) throw ImportFault{"", "it is no export of a season archive"};
      inCount_ = true;
      // The event comes when the opening brace has been read and nothing after it, so this is the
      // line the count starts on.
      countLine_ = place_.Line();
      values_ = 0;
      names_ = 0;
      return true;
    }
    if (depth == 2 && (event == Event::value || event == Event::array_start)) {
      // The entries before this one were all recorded, so *imported_ is its index from 0.
      throw ImportFault{At("counts", static_cast<size_t>(*imported_)), "is no object"};
    }
    if (depth == 2 && event == Event::object_end) {
      const ArchivedCount count = CountOf(parsed);
      std::string error;
      // A refusal by the archive throws before *imported_ and inCount_ change, so that Place still
      // names this count.
      if (!archive_.Record(count, nullptr, &error)) throw ImportFault{"", error};
      ++*imported_;
      inCount_ = false;
      // false makes the parser drop the object it has built, which is what keeps finished counts
      // out of memory.
      return false;
    }
    if (!inCount_) return true;
    // A count's names are counted as they come, so that too many of them
    // stop the reading before they all stand in memory.
    if (++values_ > kMostValuesPerCount) throw ImportFault{"", "holds more than a count can"};
    // Depth 4 under the count's field "names" is an entry of its own list. The names of groups and
    // of the review lie deeper; while they are read only values_ bounds them, and ArrayOf checks
    // their number later.
    if (event == Event::object_start && depth == 4 && keys_[3] == "names" &&
        ++names_ > kMostNamesPerCount) {
      throw ImportFault{"names",
                        "holds more than " + std::to_string(kMostNamesPerCount) + " names"};
    }
    return true;
  }

  bool InNames(int depth, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    if (depth == 2 && (event == Event::value || event == Event::array_start)) {
      throw ImportFault{At("names", topNames_), "is no object"};
    }
    if (depth != 2 || event != Event::object_end) return true;
    const std::string at = At("names", topNames_++);
    CheckObject(parsed, at);
    std::string name = BytesOf(parsed, at, "name", 1, kMostNameBytes);
    const int64_t page = NumberOf(parsed, at, "page", 1, int64_t{1} << 53);
    batch_.emplace_back(page, std::move(name));
    // A fault the archive finds in a batch is placed at the line read by then, which may be well
    // below the entry at fault.
    if (batch_.size() >= kNamesPerBatch) Flush();
    return false;
  }

  void Flush() {
    if (batch_.empty()) return;
    std::string error;
    if (!archive_.AddNames(batch_, &error)) throw ImportFault{"names", error};
    batch_.clear();
  }

  SeasonArchive& archive_;
  const PlaceKeepingReader& place_;
  int64_t* imported_;
  // The last key seen at each depth. A deeper one stays behind when its object closes, so an entry
  // means something only together with the depth of the event.
  std::array<std::string, kMostDepth + 1> keys_;
  bool marked_ = false;
  bool sawCounts_ = false;
  bool inCount_ = false;
  int64_t countLine_ = 0;
  int64_t values_ = 0;
  size_t names_ = 0;     // of the count being read
  size_t topNames_ = 0;  // of the "names" list
  std::vector<std::pair<int64_t, std::string>> batch_;
};

}  // namespace

bool IsCalendarDate(const std::string& text) {
  return text.size() == 10 && IsDateAt(text, 0);
}

bool IsExportedTime(const std::string& text) {
  int hour, minute, second;
  // The length comes first, so the fixed places up to 18 are all inside the text and nothing can
  // follow the seconds. A second of 60 is refused.
  return text.size() == 19 && IsDateAt(text, 0) && text[10] == ' ' && Digits(text, 11, 2, &hour) &&
         text[13] == ':' && Digits(text, 14, 2, &minute) && text[16] == ':' &&
         Digits(text, 17, 2, &second) && hour < 24 && minute < 60 && second < 60;
}

bool ImportArchiveJson(std::istream& in, SeasonArchive& archive, int64_t* imported,
                       std::string* error) {
  *imported = 0;
  // Stands first because source and importer both borrow it. It takes the buffer of in directly,
  // so reaching the end sets the state of source and not that of in.
  PlaceKeepingReader reader(in.rdbuf());
  std::istream source(&reader);
  Importer importer(archive, reader, imported);
  try {
    const json document =
        json::parse(source, [&](int depth, json::parse_event_t event, json& parsed) {
          return importer.Take(depth, event, parsed);
        });
    importer.Finish(document);
  } catch (const ImportFault& fault) {
    *error = importer.Place(fault.where) + ": " + fault.what;
    return false;
  } catch (const std::ios_base::failure& e) {
    *error = "line " + std::to_string(reader.Line()) + ": cannot read further: " + e.what();
    return false;
  } catch (const json::exception& e) {
    *error = reader.tooLong()
                 ? "line " + std::to_string(reader.Line()) + ": a text or number longer than " +
                       std::to_string(kMostTokenBytes) + " bytes"
                 : "it is no JSON document: " + ParseMessage(e);
    return false;
  }
  return true;
}
