// Evidence in sentences for people, kept as our English forms with their
// values rather than as finished text, so that one piece of evidence reads
// the same in English wherever it is written (the JSON, the logs of tests)
// and a page can show it in the page's language.
//
// A piece is one of three things:
//   data     bytes shown as they are: names, codes and trips from the board
//            (Shift_JIS), or figures (ASCII);
//   words    a form of ours, marked with TrLater(), with values for its
//            "{1}".."{9}" that are pieces themselves;
//   a run    pieces one after another (form null, no data).
// A piece owns its values; a form is a literal that lives as long as the
// program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace review {

struct Ballot;

struct EvidenceText {
  const char* form = nullptr;  // words: English, marked TrLater
  std::string data;            // data (when form is null and values empty)
  std::vector<EvidenceText> values;
};

// A piece of data: bytes shown as they are.
EvidenceText Data(std::string bytes);
// A form of ours with its values.
EvidenceText Words(const char* form, std::vector<EvidenceText> values = {});
// items joined by the form "{1}, {2}", first to last; an empty run for none.
EvidenceText ListOf(std::vector<EvidenceText> items);
// Adds piece at the end of run (a run: form null, as a default piece is).
void Append(EvidenceText& run, EvidenceText piece);

// A span of seconds for people: "40 seconds", "8 minutes", "3 hours 5 minutes".
EvidenceText DurationWords(int32_t seconds);
// The ballot's names (Shift_JIS) as a list, or "no name".
EvidenceText BallotWords(const Ballot& ballot);
// "HH:MM:SS" of a second of the day.
EvidenceText ClockData(int32_t second);
// A count or another whole number.
template <typename Number>
EvidenceText NumberData(Number number) {
  return Data(std::to_string(number));
}

// The text with each form as written and each value in place: the English
// text, with data's bytes unchanged.
std::string EnglishText(const EvidenceText& text);

// The text with each form shown by form (a page: translated and escaped) and
// each piece of data by data (a page: converted and escaped); the values go
// into the shown form's markers, in whatever order it puts them.
std::string ShownText(const EvidenceText& text,
                      const std::function<std::string(const char* form)>& form,
                      const std::function<std::string(std::string_view data)>& data);

}  // namespace review
