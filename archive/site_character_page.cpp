// names/ADDRESS.html and names/ADDRESS.json: one character's season.
#include <algorithm>

#include "archive/site_charts.h"
#include "archive/site_pages.h"
#include "archive/site_texts.h"
#include "text/json_text.h"
#include "text/json_writer.h"

namespace {

// A share in 1/10000 as a JSON number ("0.1234").
std::string ShareNumber(int64_t basis) {
  // The scale of 10000 and the four digits belong together: a basis of 50 gives whole part 0 and
  // fraction 50, padded to "0.0050".
  return DecimalText(basis, 10000, 4);
}

// The charts' days: the season's, from the character's first day to its last.
std::vector<std::string> SpanDates(const SeasonHistory& h, const HistoryCharacter& c) {
  std::vector<std::string> dates;
  // front() and back() need at least one entry.
  if (c.days.empty()) return dates;
  // Walks the season's days and not the character's entries, so days it sat out get a date too.
  // With entries on days 3, 4 and 6 the result has four dates, for days 3 to 6. Relies on the
  // entries being in rising day order.
  for (size_t d = c.days.front().day; d <= c.days.back().day; ++d) {
    dates.push_back(h.days[d].contestDate);
  }
  return dates;
}

// Leaves the cell empty when the entry has no table (a negative index) or the index lies beyond
// the day's titles.
void AppendTableTitle(std::string& o, SiteContext& site, const HistoryEntry& e) {
  const HistoryDay& day = site.history().days[e.day];
  if (e.table >= 0 && static_cast<size_t>(e.table) < day.tableTitles.size()) {
    site.AppendTableTitle(o, day, static_cast<size_t>(e.table));
  }
}

void AppendCharts(std::string& o, SiteContext& site, const HistoryCharacter& c) {
  const SeasonHistory& h = site.history();
  const std::vector<std::string> dates = SpanDates(h, c);
  // The day that slot 0 stands for. The 0 for a character without entries is never used, as the
  // loop below then does not run.
  const size_t first = c.days.empty() ? 0 : c.days.front().day;
  // The values are positional and follow the field order of ChartSpec: kind, id, y caption, x
  // caption, colour, dates, points, rankBottom. Reordering those fields means reordering all three
  // specs here.
  ChartSpec votes{ChartSpec::Kind::kBars,
                  "chart-votes",
                  Tr(site_text::kVotes),
                  Tr(site_text::kDate),
                  "#1f77b4",
                  dates,
                  {},
                  1};
  ChartSpec share{ChartSpec::Kind::kLine,
                  "chart-share",
                  Tr(site_text::kShareOfGroup),
                  Tr(site_text::kDate),
                  "#d62728",
                  dates,
                  {},
                  1};
  ChartSpec rank{ChartSpec::Kind::kRank,
                 "chart-rank",
                 Tr(site_text::kRank),
                 Tr(site_text::kDate),
                 "#2ca02c",
                 dates,
                 {},
                 1};
  for (const HistoryEntry& e : c.days) {
    // Index into dates as well as the place on the x axis: with a first day of 3, an entry on day
    // 5 gets slot 2. The subtraction is unsigned, so no entry may come before the first.
    const size_t slot = e.day - first;
    votes.points.push_back({slot, static_cast<double>(e.votes)});
    // Rounded to 1/10000 first, so the chart plots the same value that the table of days prints.
    share.points.push_back({slot, static_cast<double>(ShareBasis(h.GroupShare(e))) / 10000.0});
    // A day without a rank adds no rank point, so the rank line breaks there, while votes and
    // share still get theirs.
    if (e.rank > 0 && e.table >= 0) {
      // Its rank within the group it stood in that day, on an axis as long
      // as the largest of those groups.
      const int32_t size = h.days[e.day].tableSizes[static_cast<size_t>(e.table)];
      // Only ranked days widen the axis: groups of 12, 15 and 9 give a bottom of 15.
      rank.rankBottom = std::max(rank.rankBottom, size);
      rank.points.push_back({slot, static_cast<double>(e.rank)});
    }
  }
  // Holds pointers to the specs, whose points are complete by now. The order here is the order on
  // the page.
  const std::pair<const char*, const ChartSpec*> charts[] = {
      {Tr(site_text::kVotesPerDay), &votes},
      {Tr(site_text::kSharePerDay), &share},
      {Tr(site_text::kRankPerDay), &rank},
  };
  for (const auto& [heading, chart] : charts) {
    o += "<h2>";
    o += heading;
    o += "</h2>\n";
    AppendChart(o, *chart);
  }
  o += "<p>";
  o += Tr(site_text::kAbsentNote);
  o += "</p>\n";
}

// The heading and the links to the index, the works page, the standings and
// the character's JSON.
void AppendHeading(std::string& o, SiteContext& site, size_t index, const std::string& name) {
  // The name goes in as it is, so the caller must pass it escaped. The page lies in names/, hence
  // "../" on the links to the site's top level; the JSON file lies beside the page and needs none.
  o += "<h1>" + name + "</h1>\n<p class=\"nav\"><a href=\"../index.html\">" +
       Tr(site_text::kSeasonIndex) + "</a> &middot; <a id=\"in-works\" href=\"../" +
       site.WorksFileOf(index) + "#n-" + site.Address(index) + "\">" + Tr(site_text::kInWorks) +
       "</a> &middot; <a href=\"../standings.html\">" + Tr(site_text::kStandingsLink) +
       "</a> &middot; <a href=\"" + site.Address(index) + ".json\">" + Tr(site_text::kAsJson) +
       "</a></p>\n";
  const HistoryCharacter& c = site.history().characters[index];
  // The first name is the heading itself, so the paragraph appears only from the second name on.
  // Three names give the last two, with one comma between them.
  if (c.names.size() > 1) {
    o += std::string("<p id=\"also-as\">") + Tr(site_text::kAlsoCountedAs);
    for (size_t n = 1; n < c.names.size(); ++n) {
      if (n > 1) o += ", ";
      site.AppendText(o, c.names[n]);
    }
    o += "</p>\n";
  }
}

// Takes the vote total from the history and the other figures from the standing worked out by
// SiteContext. A bestRank of 0 means the character was never ranked and shows the "none" text in
// place of a number.
void AppendSummary(std::string& o, SiteContext& site, size_t index) {
  const HistoryCharacter& c = site.history().characters[index];
  const CharacterStanding& s = site.StandingOf(index);
  o += std::string("<table id=\"summary\">\n<tr><th>") + Tr(site_text::kVotesInAll) +
       "</th><td class=\"n\">" + std::to_string(c.totalVotes) + "</td></tr>\n<tr><th>" +
       Tr(site_text::kDaysStood) + "</th><td class=\"n\">" + std::to_string(s.daysStood) +
       "</td></tr>\n<tr><th>" + Tr(site_text::kDaysFirst) + "</th><td class=\"n\">" +
       std::to_string(s.daysFirst) + "</td></tr>\n<tr><th>" + Tr(site_text::kAverageShare) +
       "</th><td class=\"n\">" + PercentText(s.averageShareBasis) + "</td></tr>\n<tr><th>" +
       Tr(site_text::kBestRank) + "</th><td class=\"n\">" +
       (s.bestRank > 0 ? std::to_string(s.bestRank) : std::string(Tr(site_text::kNone))) +
       "</td></tr>\n</table>\n";
}

// One row per day the character stood; the rows leave out their closing
// tags, which HTML implies.
void AppendDaysTable(std::string& o, SiteContext& site, const HistoryCharacter& c) {
  const SeasonHistory& h = site.history();
  o += std::string("<h2>") + Tr(site_text::kDays) +
       "</h2>\n<table id=\"character-days\" class=\"numbers\">\n<tr><th>" + Tr(site_text::kDate) +
       "</th><th>" + Tr(site_text::kGroup) + "</th><th>" + Tr(site_text::kVotes) + "</th><th>" +
       Tr(site_text::kShareOfGroup) + "</th><th>" + Tr(site_text::kShareOfDay) + "</th><th>" +
       Tr(site_text::kRank) + "</th></tr>\n";
  for (const HistoryEntry& e : c.days) {
    const HistoryDay& day = h.days[e.day];
    o += "<tr><td><a href=\"../days/";
    // The link must use the same stem as the day page's file name: DayStem turns the slashes of
    // YYYY/MM/DD into hyphens.
    o += DayStem(day.contestDate);
    o += ".html\">";
    o += day.contestDate;
    o += "</a><td>";
    AppendTableTitle(o, site, e);
    o += "<td>";
    o += std::to_string(e.votes);
    o += "<td>";
    // This column is the share of the entry's group, the next the share of the whole day. A share
    // of 0.0534 becomes 534 and prints as "5.34%".
    o += PercentText(ShareBasis(h.GroupShare(e)));
    o += "<td>";
    o += PercentText(ShareBasis(h.Share(e)));
    o += "<td>";
    // Without a rank the cell stays empty but is still opened, which keeps the columns in line.
    if (e.rank > 0) o += std::to_string(e.rank);
    o += '\n';
  }
  o += "</table>\n";
}

}  // namespace

// Needs a character with at least one name. The name is converted and escaped once, and that text
// serves both the title and the heading. The parts are appended in page order.
std::string DrawCharacterPage(SiteContext& site, size_t index) {
  const HistoryCharacter& c = site.history().characters[index];
  std::string name;
  site.AppendText(name, c.names.front());
  std::string o = site.Head(FillText(Tr(site_text::kCharacterTitle), {name}));
  AppendHeading(o, site, index, name);
  AppendSummary(o, site, index);
  AppendCharts(o, site, c);
  AppendDaysTable(o, site, c);
  // Closes the body and html elements that Head left open.
  o += "</body>\n</html>\n";
  return o;
}

std::string DrawCharacterJson(SiteContext& site, size_t index) {
  const SeasonHistory& h = site.history();
  const HistoryCharacter& c = h.characters[index];
  const CharacterStanding& s = site.StandingOf(index);
  std::string o = "{";
  // The writer appends to the same string as the plain += lines, so calls and separators must stay
  // in output order. The commas between members are written by hand.
  JsonWriter json(o, JsonWriter::KeyStyle::kSpaced);
  json.Text("name", site.Utf8(c.names.front()));
  o += ", ";
  // The name's bytes as stored, before the conversion to UTF-8.
  json.Text("nameHex", HexOfBytes(c.names.front()));
  o += ", ";
  json.Key("alsoCountedAs");
  o += '[';
  // Starts at the second name, as the first is already under "name". With one name the array is
  // written empty, not left out.
  for (size_t n = 1; n < c.names.size(); ++n) {
    if (n > 1) o += ", ";
    json.String(site.Utf8(c.names[n]));
  }
  o += "], ";
  json.Key("page");
  // Written without quotes, so it reads as a JSON number. This works because SiteContext makes
  // addresses with std::to_string, "0" when there is no page.
  o += site.Address(index);
  o += ", ";
  json.Text("work", site.WorkOf(index));
  o += ", ";
  json.Number("votesInAll", c.totalVotes);
  o += ", ";
  json.Number("daysStood", s.daysStood);
  o += ", ";
  json.Number("daysFirst", s.daysFirst);
  o += ", ";
  json.Key("averageGroupShare");
  o += ShareNumber(s.averageShareBasis);
  o += ",\n ";
  json.Key("days");
  o += '[';
  for (size_t i = 0; i < c.days.size(); ++i) {
    const HistoryEntry& e = c.days[i];
    const HistoryDay& day = h.days[e.day];
    // The separator comes before each day but the first, so no comma trails the last one.
    o += i ? ",\n  {" : "\n  {";
    json.Text("date", day.contestDate);
    o += ", ";
    if (e.table >= 0 && static_cast<size_t>(e.table) < day.tableTitles.size()) {
      // The stored title, also for the last table, where the HTML page shows a fixed caption
      // instead.
      json.Text("table", site.Utf8(day.tableTitles[static_cast<size_t>(e.table)]));
    } else {
      json.Null("table");
    }
    o += ", ";
    json.Number("tableSize", e.table >= 0 ? day.tableSizes[static_cast<size_t>(e.table)] : 0);
    o += ", ";
    json.Number("votes", e.votes);
    o += ", ";
    json.Key("share");
    // "share" is of the whole day, "groupShare" of the entry's group, both with four decimals.
    o += ShareNumber(ShareBasis(h.Share(e)));
    o += ", ";
    json.Key("groupShare");
    o += ShareNumber(ShareBasis(h.GroupShare(e)));
    o += ", ";
    // A missing rank is null here, so readers need not treat 0 as a special value.
    if (e.rank > 0) {
      json.Number("rank", e.rank);
    } else {
      json.Null("rank");
    }
    o += '}';
  }
  o += "]}\n";
  return o;
}
