// The five counters of a count as every JSON we write names them and orders
// them: the job's result (--json) and the archive's export alike.
#pragma once

#include <string>
#include <string_view>

#include "text/json_writer.h"

// Writes "totalVotes", "invalidTimeVotes", "repeatedCodeVotes",
// "tooManyNamesVotes" and "validVotes" of count through json, with separator
// between them in out (the string json writes into). Count is any record with
// those five fields: a TallyResult or an ArchivedCount.
template <typename Count>
void WriteCounterFields(JsonWriter& json, std::string& out, const Count& count,
                        std::string_view separator) {
  json.Number("totalVotes", count.totalVotes);
  out += separator;
  json.Number("invalidTimeVotes", count.invalidTimeVotes);
  out += separator;
  json.Number("repeatedCodeVotes", count.repeatedCodeVotes);
  out += separator;
  json.Number("tooManyNamesVotes", count.tooManyNamesVotes);
  out += separator;
  json.Number("validVotes", count.validVotes);
}
