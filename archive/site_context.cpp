/*
 * Works out once, in the SiteContext constructor, what the site's pages share: each character's
 * work, address and standing, and which entries fall on each day. The page writers then look these
 * up by character or day index and use its helpers for escaped text, titles and links. The free
 * functions turn dates into file stems and shares into whole 1/10000 units, so that pages and JSON
 * print the same rounded figures.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "archive/site_pages.h"
#include "archive/site_texts.h"
#include "text/json_text.h"

namespace {

// Names wrap wherever they must (a long name in a narrow cell breaks inside
// its words rather than pushing the table off the screen).
constexpr const char* kStyle =
    "body{font-family:'Noto Sans CJK JP',sans-serif;margin:1em 2em;color:#222;"
    "overflow-wrap:anywhere}"
    "table{border-collapse:collapse;margin:.5em 0 1.5em;max-width:100%}"
    "td,th{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right}"
    ".numbers td{text-align:right}.numbers td:nth-child(2),#character-days "
    "td:first-child{text-align:left}"
    "ul.works li{margin:.2em 0}"
    "svg{max-width:100%;height:auto}svg text{font-size:11px;fill:#444}";

constexpr std::string_view kAtSignUtf8 = "\xEF\xBC\xA0";  // "＠"

std::string WorkText(const std::string& utf8Name) {
  // Everything after the first sign is the work, less one closing ">>": "A＠B>>" gives "B". A name
  // without the sign gives an empty work.
  const size_t at = utf8Name.find(kAtSignUtf8);
  if (at == std::string::npos) return "";
  std::string work = utf8Name.substr(at + kAtSignUtf8.size());
  // The size test comes first, as size() - 2 would wrap around on a shorter text.
  if (work.size() >= 2 && work.compare(work.size() - 2, 2, ">>") == 0) work.resize(work.size() - 2);
  return work;
}

}  // namespace

std::string DayStem(const std::string& contestDate) {
  std::string stem = contestDate;
  for (char& c : stem) {
    // Only ASCII letters and digits stay, so a stem holds no slash or dot and can stand in a path.
    // An empty date becomes "-".
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!plain) c = '-';
  }
  return stem.empty() ? "-" : stem;
}

int64_t ShareBasis(double share) {
  return std::llround(share * 10000.0);
}

std::string DecimalText(int64_t value, int64_t scale, int digits) {
  if (value < 0) {
    // As printf writes each part of a negative value (never drawn from
    // votes, kept for the same bytes).
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%0*lld", static_cast<long long>(value / scale), digits,
                  static_cast<long long>(value % scale));
    return text;
  }
  // scale must be 10 to the power of digits: 5 with 100 and 2 splits into 0 and "5", and one zero
  // of padding makes "0.05".
  std::string text = std::to_string(value / scale);
  std::string fraction = std::to_string(value % scale);
  text += '.';
  text.append(static_cast<size_t>(std::max(0, digits - static_cast<int>(fraction.size()))), '0');
  return text + fraction;
}

std::string PercentText(int64_t basis) {
  // The basis counts 1/10000, which is hundredths of a percent: 1234 prints as "12.34%".
  return DecimalText(basis, 100, 2) + '%';
}

SiteContext::SiteContext(const SeasonHistory& history, const SiteOptions& options)
    : h_(history), options_(options) {
  const size_t n = h_.characters.size();
  works_.reserve(n);
  addresses_.reserve(n);
  worksFile_.assign(n, "works.html");
  standings_.resize(n);
  for (size_t c = 0; c < n; ++c) {
    works_.push_back(WorkText(utf8_.Of(h_.characters[c].names.front())));
    const std::vector<int64_t>& pages = h_.characters[c].pages;
    // The first page number names the character's files under names/; without pages it is "0".
    addresses_.push_back(std::to_string(pages.empty() ? 0 : pages.front()));
    CharacterStanding& s = standings_[c];
    // Kept in the record because the sort below moves it away from index c.
    s.character = c;
    double shares = 0;
    for (const HistoryEntry& e : h_.characters[c].days) {
      ++s.daysStood;
      // A first rank without votes does not count as a day won.
      if (e.rank == 1 && e.votes > 0) ++s.daysFirst;
      // 0 stands for no rank so far, so the first real rank always replaces it.
      if (e.rank > 0 && (s.bestRank == 0 || e.rank < s.bestRank)) s.bestRank = e.rank;
      shares += h_.GroupShare(e);
    }
    // Averages the exact shares and rounds once at the end: 0.10 and 0.15 give 1250.
    s.averageShareBasis = s.daysStood > 0 ? ShareBasis(shares / s.daysStood) : 0;
  }
  // Most days first, then the higher average, then more days stood; full ties keep the history's
  // order. Averages compare as rounded, so 0.12341 and 0.12344 tie at 1234.
  std::stable_sort(standings_.begin(), standings_.end(),
                   [](const CharacterStanding& a, const CharacterStanding& b) {
                     if (a.daysFirst != b.daysFirst) return a.daysFirst > b.daysFirst;
                     if (a.averageShareBasis != b.averageShareBasis) {
                       return a.averageShareBasis > b.averageShareBasis;
                     }
                     return a.daysStood > b.daysStood;
                   });
  onDay_.resize(h_.days.size());
  for (size_t c = 0; c < n; ++c) {
    const std::vector<HistoryEntry>& days = h_.characters[c].days;
    // Each day lists pairs of character index and position in that character's days, in character
    // order.
    for (size_t e = 0; e < days.size(); ++e) onDay_[days[e].day].push_back({c, e});
  }
  standingOf_.resize(n);
  // Inverts the sorted order, so it must come after the sort: if character 7 leads, standingOf_[7]
  // is 0.
  for (size_t place = 0; place < n; ++place) standingOf_[standings_[place].character] = place;
}

void SiteContext::AppendText(std::string& out, const std::string& sjis) {
  AppendHtmlEscaped(out, utf8_.Of(sjis));
}

void SiteContext::AppendTableTitle(std::string& out, const HistoryDay& day, size_t t) {
  // The day's last table gets a fixed caption instead of its stored title. Written as t + 1 so
  // that an empty list does not wrap around.
  if (t + 1 == day.tableTitles.size()) {
    AppendHtmlEscaped(out, Tr(site_text::kRemainderTable));
  } else {
    AppendText(out, day.tableTitles[t]);
  }
}

std::string SiteContext::Head(const std::string& title) const {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  // Inserted as it is, so the title must be escaped already.
  out += title;
  out += "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n";
  return out;
}

void SiteContext::AppendNameLink(std::string& out, size_t c, int depth) {
  out += "<a href=\"";
  // Any positive depth adds a single "../", which fits pages one directory down.
  if (depth > 0) out += "../";
  out += "names/";
  out += addresses_[c];
  out += ".html\">";
  AppendText(out, h_.characters[c].names.front());
  out += "</a>";
}
