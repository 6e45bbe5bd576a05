/*
 * Writes a whole season archive to an open stream, as one JSON document or as CSV rows.
 * WriteArchiveJson and WriteArchiveCsv walk the archive count by count; for each, a writer class
 * appends text to the string of a StreamBuffer, and Spill is called before the next count is
 * taken. Both formats convert Shift_JIS names and titles to UTF-8 through a cache kept for the
 * whole export. When either function returns false the output may be cut short, and readError
 * tells whether reading reported a reason.
 */
#include "archive/archive_export.h"

#include <string_view>
#include <unordered_map>

#include "report/counter_fields_json.h"
#include "text/json_text.h"
#include "text/json_writer.h"
#include "text/sjis_to_utf8.h"

namespace {

class JsonCountWriter {
 public:
  // The writer's own text and that of json_ go to the same string, so the output follows the order
  // of the calls. The string must outlive the writer.
  explicit JsonCountWriter(std::string& out) : o_(out), json_(out) {}

  // One count of the archive, after a comma unless it is the first.
  void Write(const ArchivedCount& c, bool first) {
    // The comma goes before an entry, not after it, because the walk does not tell which count is
    // the last.
    o_ += first ? "\n{" : ",\n{";
    Settings(c);
    o_ += ",\n ";
    WriteCounterFields(json_, o_, c, ",");
    o_ += ",\n ";
    json_.Key("groups");
    Groups(c.groups);
    o_ += ",\n ";
    json_.Key("names");
    Names(c.names);
    o_ += ",\n ";
    json_.Key("threads");
    Threads(c.threads);
    o_ += ",\n ";
    json_.Key("review");
    // The key is written either way, so a count without a review has "review" as null instead of
    // lacking it.
    if (c.review) {
      Review(*c.review);
    } else {
      o_ += "null";
    }
    o_ += '}';
  }

  // One entry of the archive's names.
  void Name(int64_t page, const std::string& name, bool first) {
    o_ += first ? "\n{" : ",\n{";
    Bytes("name", name);
    o_ += ',';
    json_.Number("page", page);
    o_ += '}';
  }

 private:
  // When and how the count was made, and from which board.
  void Settings(const ArchivedCount& c) {
    json_.Text("contestDate", c.contestDate);
    o_ += ',';
    json_.Text("countedAt", c.countedAt);
    o_ += ',';
    json_.Bool("final", c.final);
    o_ += ",\n ";
    json_.Number("maxNamesPerVote", c.maxNamesPerVote);
    o_ += ',';
    json_.Bool("useNameList", c.useNameList);
    o_ += ',';
    json_.Bool("nameListLoaded", c.nameListLoaded);
    o_ += ',';
    json_.Bool("nameListApplied", c.nameListApplied);
    o_ += ',';
    json_.Text("board", c.board);
  }

  // The day's list: each group's title and names.
  void Groups(const std::vector<ArchivedGroup>& groups) {
    // An empty list comes out as "[]", since the line breaks belong to the entries.
    o_ += '[';
    for (size_t g = 0; g < groups.size(); ++g) {
      o_ += g ? ",\n  {" : "\n  {";
      Bytes("title", groups[g].title);
      o_ += ',';
      json_.Key("names");
      o_ += '[';
      for (size_t n = 0; n < groups[g].names.size(); ++n) {
        o_ += n ? ",\n   {" : "\n   {";
        Bytes("name", groups[g].names[n]);
        o_ += '}';
      }
      o_ += "]}";
    }
    o_ += ']';
  }

  void Threads(const std::vector<ArchivedThread>& threads) {
    o_ += '[';
    for (size_t t = 0; t < threads.size(); ++t) {
      o_ += t ? ",\n  {" : "\n  {";
      json_.Text("key", threads[t].key);
      o_ += ',';
      Bytes("title", threads[t].title);
      o_ += ',';
      json_.Text("url", threads[t].url);
      o_ += '}';
    }
    o_ += ']';
  }

  void Names(const std::vector<ArchivedName>& names) {
    o_ += '[';
    for (size_t n = 0; n < names.size(); ++n) {
      const ArchivedName& name = names[n];
      o_ += n ? ",\n  {" : "\n  {";
      Bytes("name", name.name);
      o_ += ',';
      json_.Number("votes", name.votes);
      o_ += ',';
      json_.Bool("listed", name.listed);
      o_ += ',';
      json_.Key("ranks");
      // A name that no table lists keeps its entry with empty ranks here, while the CSV has no row
      // for it.
      o_ += '[';
      for (size_t r = 0; r < name.ranks.size(); ++r) {
        o_ += r ? ",{" : "{";
        json_.Number("table", name.ranks[r].table);
        o_ += ',';
        json_.Number("rank", name.ranks[r].rank);
        o_ += '}';
      }
      o_ += "]}";
    }
    o_ += ']';
  }

  void Review(const ArchivedReview& r) {
    o_ += '{';
    json_.Text("cleanLevel", ReviewLevelName(r.cleanLevel));
    o_ += ',';
    json_.Number("validVotes", r.validVotes);
    o_ += ",\n  ";
    json_.Key("names");
    // The review's names have the same form as the count's own, so a change in Names alters both
    // lists.
    Names(r.names);
    o_ += ",\n  ";
    json_.Key("clusters");
    o_ += '[';
    for (size_t k = 0; k < r.clusters.size(); ++k) {
      const ArchivedCluster& cluster = r.clusters[k];
      o_ += k ? ",\n  {" : "\n  {";
      json_.Text("id", cluster.id);
      o_ += ',';
      json_.Text("level", ReviewLevelName(cluster.level));
      o_ += ',';
      json_.Key("kinds");
      o_ += '[';
      for (size_t i = 0; i < cluster.kinds.size(); ++i) {
        // The kinds are bare strings in the array, so only the comma between them is needed.
        if (i) o_ += ',';
        json_.String(SignalKindName(cluster.kinds[i]));
      }
      o_ += "],";
      json_.Number("votes", cluster.votes);
      o_ += ',';
      json_.Bool("dismissed", cluster.dismissed);
      o_ += '}';
    }
    o_ += "]}";
  }

 private:
  // The text for people, and the exact bytes as "<key>Hex".
  void Bytes(std::string_view key, const std::string& sjis) {
    // The key "name" gives two members, "name" and "nameHex": for the name AB these hold AB and
    // 4142. The caller writes the comma after the pair.
    json_.Text(key, utf8_.Of(sjis));
    o_ += ',';
    json_.Text(std::string(key) + "Hex", HexOfBytes(sjis));
  }

  std::string& o_;
  JsonWriter json_;
  SjisToUtf8Cache utf8_;
};

}  // namespace

bool WriteArchiveJson(std::FILE* out, SeasonArchive& archive, std::string* readError) {
  StreamBuffer buffer(out);
  JsonCountWriter writer(buffer.text());
  buffer.text() += "{\"archive\":\"";
  buffer.text() += kArchiveExportMark;
  buffer.text() += "\",\"schemaVersion\":";
  AppendNumber(buffer.text(), kArchiveSchemaVersion);
  buffer.text() += ",\n\"names\":[";
  // Shared by both walks: the callbacks change it by reference, and it is set again before the
  // counts so that their list starts without a comma.
  bool first = true;
  // Emptied first, so that any text found afterwards comes from this export.
  readError->clear();
  // The names come first, so that an import gives them their pages before
  // any count names them.
  if (!archive.ForEachName(
          [&](int64_t page, const std::string& name) {
            writer.Name(page, name, first);
            first = false;
            // The callback passes on whether the buffered text could be handled, so a failed write
            // can end the walk.
            return buffer.Spill();
          },
          readError)) {
    return false;
  }
  buffer.text() += "\n],\n\"counts\":[";
  first = true;
  const bool read = archive.ForEachCount(
      [&](const ArchivedCount& count) {
        writer.Write(count, first);
        first = false;
        return buffer.Spill();
      },
      readError);
  // The closing brackets are left out after a failure, so a document cut short does not parse as a
  // complete one.
  if (!read) return false;
  buffer.text() += "\n]}\n";
  // Text may still wait in the buffer, so success is known only from this last write.
  return buffer.Flush();
}

namespace {

// The CSV has 1 and 0 where the JSON has true and false.
void AppendBool(std::string& out, bool value) {
  out += value ? '1' : '0';
}

// The rows of one count: each starts with the count's fields and ends with
// the columns that only some records fill (page, key, url, level, kinds,
// dismissed).
class CsvCountWriter {
 public:
  // The page map is held by reference and must outlive the writer.
  CsvCountWriter(std::string& out, const std::unordered_map<std::string, int64_t>& pages)
      : o_(out), pages_(pages) {}

  void Write(const ArchivedCount& c, int64_t number) {
    // Must run before any row is written: the other methods copy fields_ as it stands, and would
    // otherwise repeat the previous count's values.
    CountFields(c, number);
    o_ += fields_;
    // The count's own row has nothing beyond the shared fields and its record name; the commas
    // keep the remaining columns in place.
    o_ += ",count,,,,,,,,,,,\r\n";
    GroupRows(c);
    Ranked("rank", c, c.names);
    ThreadRows(c);
    // Without a review the count has no review, cleaned or cluster rows.
    if (!c.review) return;
    ReviewRow(*c.review);
    Ranked("cleaned", c, c.review->names);
    ClusterRows(*c.review);
  }

 private:
  // Every row starts with its count's fields, so that a spreadsheet can
  // filter the rows of a day or a setting.
  void CountFields(const ArchivedCount& c, int64_t number) {
    // These are the first 14 of the 26 columns, in the order of the header line in
    // WriteArchiveCsv; a field added or moved here must change there too.
    fields_.clear();
    AppendNumber(fields_, number);
    // Pointers, so that the list does not copy the strings.
    for (const std::string* text : {&c.contestDate, &c.countedAt}) {
      fields_ += ',';
      AppendCsvField(fields_, *text);
    }
    fields_ += ',';
    AppendBool(fields_, c.final);
    fields_ += ',';
    AppendNumber(fields_, c.maxNamesPerVote);
    for (const bool flag : {c.useNameList, c.nameListLoaded, c.nameListApplied}) {
      fields_ += ',';
      AppendBool(fields_, flag);
    }
    fields_ += ',';
    AppendCsvField(fields_, c.board);
    for (const int32_t counter : {c.totalVotes, c.invalidTimeVotes, c.repeatedCodeVotes,
                                  c.tooManyNamesVotes, c.validVotes}) {
      fields_ += ',';
      AppendNumber(fields_, counter);
    }
  }

  // A row per name of the day's list, in its group.
  void GroupRows(const ArchivedCount& c) {
    for (const ArchivedGroup& group : c.groups) {
      // A group without names leaves no row, so its title does not appear among the group rows.
      for (const std::string& name : group.names) {
        o_ += fields_;
        o_ += ",group,";
        AppendCsvField(o_, utf8_.Of(group.title));
        o_ += ",,";
        AppendCsvField(o_, utf8_.Of(name));
        o_ += ",,,";
        Page(name);
        o_ += ",,,,,\r\n";
      }
    }
  }

  // A row per thread counted, numbered from 1 in the rank column.
  void ThreadRows(const ArchivedCount& c) {
    for (size_t t = 0; t < c.threads.size(); ++t) {
      const ArchivedThread& thread = c.threads[t];
      o_ += fields_;
      o_ += ",thread,,";
      AppendNumber(o_, static_cast<int64_t>(t + 1));
      o_ += ',';
      // The title takes the name column, as the table has no column for titles of threads.
      AppendCsvField(o_, utf8_.Of(thread.title));
      o_ += ",,,,";
      AppendCsvField(o_, thread.key);
      o_ += ',';
      AppendCsvField(o_, thread.url);
      o_ += ",,,\r\n";
    }
  }

  // The review's own row: its cleaned valid votes and the level it left out.
  void ReviewRow(const ArchivedReview& r) {
    o_ += fields_;
    o_ += ",review,,,,";
    // The cleaned total shares the votes column with names and clusters, so a sum over that column
    // has to pick its record first.
    AppendNumber(o_, r.validVotes);
    o_ += ",,,,,";
    o_ += ReviewLevelName(r.cleanLevel);
    o_ += ",,\r\n";
  }

  // A row per cluster of the review: its id, votes, level, kinds and
  // whether it was dismissed.
  void ClusterRows(const ArchivedReview& r) {
    for (const ArchivedCluster& cluster : r.clusters) {
      o_ += fields_;
      o_ += ",cluster,,,";
      // The cluster's id stands in the name column.
      AppendCsvField(o_, cluster.id);
      o_ += ',';
      AppendNumber(o_, cluster.votes);
      o_ += ",,,,,";
      o_ += ReviewLevelName(cluster.level);
      o_ += ',';
      for (size_t i = 0; i < cluster.kinds.size(); ++i) {
        // A space keeps the kinds in one field without quotes. Level and kind names are appended
        // without AppendCsvField, so they must not contain a comma, a quote or a line break.
        if (i) o_ += ' ';
        o_ += SignalKindName(cluster.kinds[i]);
      }
      o_ += ',';
      AppendBool(o_, cluster.dismissed);
      o_ += "\r\n";
    }
  }

  // A row per table that lists a name.
  void Ranked(const char* record, const ArchivedCount& c, const std::vector<ArchivedName>& names) {
    for (const ArchivedName& name : names) {
      // A name listed in two tables gets two rows, each with its full votes; adding them up would
      // count it twice.
      for (const ArchivedRank& rank : name.ranks) {
        o_ += fields_;
        o_ += ',';
        o_ += record;
        o_ += ',';
        // The table number is an index into the count's groups; any other number means the
        // remainder table. With 3 groups, tables 0 to 2 take their group's title and table 3 takes
        // kRemainderTableTitle. The cleaned names use the same groups, which is why c is passed
        // along with them.
        const bool isGroup = rank.table >= 0 && static_cast<size_t>(rank.table) < c.groups.size();
        AppendCsvField(o_, isGroup ? utf8_.Of(c.groups[static_cast<size_t>(rank.table)].title)
                                   : kRemainderTableTitle);
        o_ += ',';
        AppendNumber(o_, rank.rank);
        o_ += ',';
        AppendCsvField(o_, utf8_.Of(name.name));
        o_ += ',';
        AppendNumber(o_, name.votes);
        o_ += ',';
        AppendBool(o_, name.listed);
        o_ += ',';
        Page(name.name);
        o_ += ",,,,,\r\n";
      }
    }
  }

  void Page(const std::string& name) {
    // Looked up by the name's original bytes, not its UTF-8 text; a name without a page leaves the
    // column empty.
    if (const auto page = pages_.find(name); page != pages_.end()) AppendNumber(o_, page->second);
  }

  std::string& o_;
  const std::unordered_map<std::string, int64_t>& pages_;
  std::string fields_;
  SjisToUtf8Cache utf8_;
};

}  // namespace

bool WriteArchiveCsv(std::FILE* out, SeasonArchive& archive, std::string* readError) {
  StreamBuffer buffer(out);
  // This reference and the writer's stay in use across Spill, so the buffer has to keep the same
  // string object throughout.
  std::string& o = buffer.text();
  o += "count,contestDate,countedAt,final,maxNamesPerVote,useNameList,nameListLoaded,"
       "nameListApplied,board,totalVotes,invalidTimeVotes,repeatedCodeVotes,tooManyNamesVotes,"
       "validVotes,record,table,rank,name,votes,listed,page,key,url,level,kinds,dismissed\r\n";
  readError->clear();
  std::unordered_map<std::string, int64_t> pages;
  // The pages are needed before the first count, because rows refer to them as they are written.
  if (!archive.NamePages(&pages, readError)) return false;
  CsvCountWriter writer(o, pages);
  int64_t number = 0;
  const bool read = archive.ForEachCount(
      [&](const ArchivedCount& c) {
        // Raised before use, so the counts are numbered from 1 in the order of the walk, and all
        // rows of one count share its number.
        writer.Write(c, ++number);
        return buffer.Spill();
      },
      readError);
  if (!read) return false;
  return buffer.Flush();
}
