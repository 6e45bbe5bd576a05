/*
 * Builds evidence as a tree of pieces and turns it into a string at the end. A piece is plain
 * data, a form with values for its places, or a run of pieces without a form. ShownText walks the
 * tree and passes forms and data through two functions of the caller, so one tree can be shown in
 * different languages or escapings.
 */
#include "review/evidence_text.h"

#include <algorithm>
#include <utility>

#include "platform/text_catalogue.h"
#include "review/review_day.h"

namespace review {

EvidenceText Data(std::string bytes) {
  EvidenceText piece;
  piece.data = std::move(bytes);
  return piece;
}

// Keeps the pointer, not a copy of the form, so the form must outlive the piece, as a string
// literal does.
EvidenceText Words(const char* form, std::vector<EvidenceText> values) {
  EvidenceText piece;
  piece.form = form;
  piece.values = std::move(values);
  return piece;
}

// Nests to the left: a, b, c becomes {{a, b}, c}. One form with two places thus serves a list of
// any length, and a single item comes back as it is.
EvidenceText ListOf(std::vector<EvidenceText> items) {
  if (items.empty()) return {};
  EvidenceText list = std::move(items.front());
  for (size_t i = 1; i < items.size(); ++i) {
    list = Words(TrLater("{1}, {2}"), {std::move(list), std::move(items[i])});
  }
  return list;
}

// The pieces are strung together only if run has no form; data that run itself holds is not shown
// once it has values.
void Append(EvidenceText& run, EvidenceText piece) {
  run.values.push_back(std::move(piece));
}

EvidenceText DurationWords(int32_t seconds) {
  if (seconds < 120) return Words(TrLater("{1} seconds"), {NumberData(seconds)});
  // Rounded to the nearest minute: 150 seconds give 3 minutes, and 9000 give 150, shown as 2 hours
  // 30 minutes.
  const int32_t minutes = (seconds + 30) / 60;
  if (seconds < 7200) return Words(TrLater("{1} minutes"), {NumberData(minutes)});
  return Words(TrLater("{1} hours {2} minutes"),
               {NumberData(minutes / 60), NumberData(minutes % 60)});
}

EvidenceText BallotWords(const Ballot& ballot) {
  // Also true for a ballot with an empty list of names, so ListOf below gets at least one item.
  const bool none = std::all_of(ballot.names->begin(), ballot.names->end(),
                                [](std::string_view name) { return name.empty(); });
  if (none) return Words(TrLater("no name"));
  std::vector<EvidenceText> names;
  for (const std::string_view name : *ballot.names) names.push_back(Data(std::string(name)));
  return ListOf(std::move(names));
}

EvidenceText ClockData(int32_t second) {
  return Data(ClockText(second));
}

std::string ShownText(const EvidenceText& text,
                      const std::function<std::string(const char* form)>& form,
                      const std::function<std::string(std::string_view data)>& data) {
  if (!text.form && text.values.empty()) return data(text.data);
  std::vector<std::string> values;
  values.reserve(text.values.size());
  // Values are shown first, each by its own kind, so the finished strings go into the form without
  // passing through data again.
  for (const EvidenceText& value : text.values) values.push_back(ShownText(value, form, data));
  if (!text.form) {
    std::string run;
    for (const std::string& value : values) run += value;
    return run;
  }
  return FillText(form(text.form), values);
}

std::string EnglishText(const EvidenceText& text) {
  return ShownText(
      text, [](const char* form) { return std::string(form); },
      [](std::string_view data) { return std::string(data); });
}

}  // namespace review
