/*
 * Writes the counters, the group lists and the ranked tables of a count as CSV rows. Rows are
 * appended to the text of one StreamBuffer, whose last part the final Flush passes to the stream.
 * The plain and the cleaned count take the same path and differ in their first field.
 */
#include "report/result_csv.h"

#include <string>
#include <string_view>

#include "report/rank_tables.h"
#include "text/json_text.h"
#include "text/sjis_to_utf8.h"

namespace {

void AppendRow(std::string& out, std::string_view record, std::string_view table,
               std::string_view rank, std::string_view name, std::string_view votes) {
  AppendCsvField(out, record);
  out += ',';
  AppendCsvField(out, table);
  out += ',';
  AppendCsvField(out, rank);
  out += ',';
  AppendCsvField(out, name);
  out += ',';
  AppendCsvField(out, votes);
  out += "\r\n";
}

void AppendRankRows(std::string& o, std::string_view record, const RankTables& tables,
                    SjisToUtf8& utf8, StreamBuffer& buffer) {
  std::vector<std::string> names;
  names.reserve(tables.names.size());
  // Converted once and then used by index, since a name in several groups has a row in each.
  for (const RankedName& name : tables.names) names.push_back(utf8.Convert(name.name));
  for (const RankedTable& table : tables.tables) {
    const std::string title = utf8.Convert(table.title);
    for (const RankedRow& row : table.rows) {
      AppendRow(o, record, title, std::to_string(row.rank), names[row.name],
                std::to_string(tables.names[row.name].votes));
      buffer.Spill();
    }
  }
}

}  // namespace

bool WriteResultCsv(std::FILE* out, const TallyResult& result, const CounterOptions& options,
                    const VoteReview* review) {
  SjisToUtf8 utf8;
  StreamBuffer buffer(out);
  std::string& o = buffer.text();
  AppendRow(o, "record", "table", "rank", "name", "votes");
  const std::pair<const char*, int32_t> counters[] = {
      {"totalVotes", result.totalVotes},
      {"invalidTimeVotes", result.invalidTimeVotes},
      {"repeatedCodeVotes", result.repeatedCodeVotes},
      {"tooManyNamesVotes", result.tooManyNamesVotes},
      {"validVotes", result.validVotes},
  };
  for (const auto& [name, value] : counters)
    AppendRow(o, "counter", "", "", name, std::to_string(value));
  // The lists are written as they stand, whether or not they are in use, names without votes
  // included.
  for (const NameGroup& group : options.groups) {
    const std::string title = utf8.Convert(group.title);
    for (const std::string& name : group.names)
      AppendRow(o, "group", title, "", utf8.Convert(name), "");
    buffer.Spill();
  }
  AppendRankRows(o, "rank", BuildRankTables(result, options), utf8, buffer);
  if (review) {
    AppendRankRows(o, "cleaned", BuildRankTables(review->cleaned.result, options), utf8, buffer);
  }
  // The order matters: Flush hands the remaining text to stdio, and fflush then empties stdio's
  // own buffer. ferror also catches an error left by an earlier write.
  return buffer.Flush() && std::fflush(out) == 0 && !std::ferror(out);
}
