#include "archive/season_site.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/text_catalogue.h"
#include "text/json_text.h"

namespace {

constexpr const char* kStyle =
    "body{font-family:'Noto Sans CJK JP',sans-serif;margin:1em 2em;color:#222}"
    "table{border-collapse:collapse;margin:.5em 0 1.5em}"
    "td,th{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right}"
    "#names td{font-size:85%;white-space:nowrap}#names th{font-size:85%}"
    "svg text{font-size:11px;fill:#444}";

constexpr int kChartWidth = 880;
constexpr int kChartHeight = 260;
constexpr int kChartLeft = 60;
constexpr int kChartRight = 60;
constexpr int kChartTop = 12;
constexpr int kChartBottom = 40;

// A stable file name for a character's page, from its shown name's bytes.
uint64_t Fnv1a(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", share * 100);
  return text;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

class SiteWriter {
 public:
  SiteWriter(const SeasonHistory& history,
             const std::function<bool(const std::string&, const std::string&)>& write)
      : h_(history), write_(write) {
    std::unordered_set<std::string> taken;
    for (const HistoryCharacter& c : h_.characters) {
      char stem[24];
      std::snprintf(stem, sizeof stem, "%016llx",
                    static_cast<unsigned long long>(Fnv1a(c.names.front())));
      std::string id = stem;
      for (int n = 2; !taken.insert(id).second; ++n)
        id = std::string(stem) + "-" + std::to_string(n);
      ids_.push_back(id);
    }
  }

  bool Write() {
    std::vector<std::string> rows;
    rows.reserve(h_.characters.size());
    for (size_t c = 0; c < h_.characters.size(); ++c) rows.push_back(TableRow(c));
    const std::string front = IndexFront();
    // The table's pages: the first shares index.html with the days.
    std::vector<std::pair<size_t, size_t>> pages;  // [first, end) rows of each page
    size_t first = 0, size = front.size();
    for (size_t r = 0; r < rows.size(); ++r) {
      if (r > first && size + rows[r].size() > kSitePageBudgetBytes) {
        pages.push_back({first, r});
        first = r;
        size = 0;
      }
      size += rows[r].size();
    }
    pages.push_back({first, rows.size()});
    pageOfRow_.assign(rows.size(), 0);
    for (size_t p = 0; p < pages.size(); ++p) {
      for (size_t r = pages[p].first; r < pages[p].second; ++r) pageOfRow_[r] = p;
    }
    for (size_t p = 0; p < pages.size(); ++p) {
      std::string html = p == 0
                             ? front
                             : Head(FillText(Tr("Velmora 2006 season: every name, page {1}"),
                                             {std::to_string(p + 1)}),
                                    "") +
                                   "<p><a href=\"index.html\">" + Tr("Season index") + "</a></p>\n";
      html += std::string("<h2>") + Tr("Every name across the days") + "</h2>\n";
      html += std::string("<p>") +
              Tr("Each day's cell: the name's votes, its share of the day's valid votes, and its "
                 "rank in the first of the day's tables that lists it (a listed name without votes "
                 "has no rank). Ordered by votes in all.") +
              "</p>\n";
      html += Pager(pages.size(), p);
      html += TableHead();
      for (size_t r = pages[p].first; r < pages[p].second; ++r) html += rows[r];
      html += "</table>\n";
      html += Pager(pages.size(), p);
      html += "</body>\n</html>\n";
      if (!write_(PageFile(p), html)) return false;
    }
    for (size_t c = 0; c < h_.characters.size(); ++c) {
      if (!write_("names/" + ids_[c] + ".html", CharacterPage(c))) return false;
    }
    return true;
  }

 private:
  static std::string PageFile(size_t page) {
    return page == 0 ? "index.html" : "table-" + std::to_string(page + 1) + ".html";
  }

  void Text(std::string& out, const std::string& sjis) { AppendHtmlEscaped(out, utf8_.Of(sjis)); }

  std::string Head(const std::string& title, const std::string& extra) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    out += title;
    out += "</title>\n<style>";
    out += kStyle;
    out += extra;
    out += "</style>\n</head>\n<body>\n";
    return out;
  }

  // A link to character c's page from a page at the site's top (prefix "")
  // or in names/ (prefix "../").
  void NameLink(std::string& out, size_t c, const char* prefix) {
    out += "<a href=\"";
    out += prefix;
    out += "names/";
    out += ids_[c];
    out += ".html\">";
    Text(out, h_.characters[c].names.front());
    out += "</a>";
  }

  std::string IndexFront() {
    const std::string season = Tr("Velmora 2006 season");
    std::string o = Head(season, "");
    o += "<h1>" + season + "</h1>\n<p>";
    if (h_.days.empty()) {
      o += Tr("No count has been archived yet.");
    } else {
      o += FillText(Tr("{1} days, {2} to {3}; {4} names. A day's result is its latest count, "
                       "final once counted after the day's voting window closed."),
                    {std::to_string(h_.days.size()), h_.days.front().contestDate,
                     h_.days.back().contestDate, std::to_string(h_.characters.size())});
    }
    o += std::string("</p>\n<h2>") + Tr("Days") + "</h2>\n<table id=\"days\">\n<tr><th>" +
         Tr("Date") + "</th><th>" + Tr("Counts") + "</th><th>" + Tr("Latest count") + "</th><th>" +
         Tr("Result") + "</th><th>" + Tr("Votes") + "</th><th>" + Tr("Invalid time") + "</th><th>" +
         Tr("Repeated code") + "</th><th>" + Tr("Too many names") + "</th><th>" + Tr("Valid") +
         "</th><th>" + Tr("Leader") + "</th></tr>\n";
    for (const HistoryDay& day : h_.days) {
      o += "<tr class=\"day\"><td>" + day.contestDate + "</td><td class=\"n\">" +
           std::to_string(day.counts) + "</td><td>" + day.countedAt + "</td><td>" +
           (day.final ? Tr("final") : Tr("provisional")) + "</td>";
      for (const int32_t counter : {day.totalVotes, day.invalidTimeVotes, day.repeatedCodeVotes,
                                    day.tooManyNamesVotes, day.validVotes}) {
        o += "<td class=\"n\">" + std::to_string(counter) + "</td>";
      }
      o += "<td class=\"leader\">";
      for (size_t l = 0; l < day.leaders.size(); ++l) {
        if (l) o += Tr(", ");
        NameLink(o, day.leaders[l], "");
      }
      if (!day.leaders.empty()) o += " (" + std::to_string(VotesOn(day.leaders[0], day)) + ")";
      o += "</td></tr>\n";
    }
    o += "</table>\n";
    if (!h_.possiblySame.empty()) {
      o += std::string("<h2>") + Tr("Possibly the same character") + "</h2>\n<p>" +
           Tr("These names differ only in width variants, a blank at the end, or "
              "&quot;&amp;nbsp;&quot; against a blank. They are counted apart, as the count has "
              "them; an alias file (velmora-archive --alias) joins them in this history.") +
           "</p>\n<ul id=\"possibly-same\">\n";
      for (const std::vector<size_t>& group : h_.possiblySame) {
        o += "<li>";
        for (size_t i = 0; i < group.size(); ++i) {
          if (i) o += " &middot; ";
          NameLink(o, group[i], "");
        }
        o += "</li>\n";
      }
      o += "</ul>\n";
    }
    return o;
  }

  int32_t VotesOn(size_t character, const HistoryDay& day) const {
    const size_t dayIndex = static_cast<size_t>(&day - h_.days.data());
    for (const HistoryEntry& e : h_.characters[character].days) {
      if (e.day == dayIndex) return e.votes;
    }
    return 0;
  }

  std::string Pager(size_t pages, size_t current) {
    if (pages < 2) return "";
    std::string o = std::string("<p class=\"pages\">") + Tr("Pages:");
    for (size_t p = 0; p < pages; ++p) {
      if (p == current) {
        o += " <b>" + std::to_string(p + 1) + "</b>";
      } else {
        o += " <a href=\"" + PageFile(p) + "#names\">" + std::to_string(p + 1) + "</a>";
      }
    }
    return o + "</p>\n";
  }

  std::string TableHead() {
    std::string o = std::string("<table id=\"names\">\n<tr><th>#</th><th>") + Tr("Name") +
                    "</th><th>" + Tr("Votes") + "</th>";
    for (const HistoryDay& day : h_.days) o += "<th class=\"day\">" + day.contestDate + "</th>";
    return o + "</tr>\n";
  }

  std::string TableRow(size_t c) {
    const HistoryCharacter& character = h_.characters[c];
    std::string o = "<tr id=\"n-" + ids_[c] + "\"><td class=\"n\">" + std::to_string(c + 1) +
                    "</td><td class=\"name\">";
    NameLink(o, c, "");
    o += "</td><td class=\"n\">" + std::to_string(character.totalVotes) + "</td>";
    size_t next = 0;
    for (size_t d = 0; d < h_.days.size(); ++d) {
      if (next < character.days.size() && character.days[next].day == d) {
        const HistoryEntry& e = character.days[next++];
        o += "<td>" + std::to_string(e.votes) + "<br>" + Percent(h_.Share(e));
        if (e.rank > 0) o += "<br>#" + std::to_string(e.rank);
        o += "</td>";
      } else {
        o += "<td></td>";
      }
    }
    return o + "</tr>\n";
  }

  double X(size_t day) const {
    const double width = kChartWidth - kChartLeft - kChartRight;
    if (h_.days.size() < 2) return kChartLeft + width / 2;
    return kChartLeft + width * static_cast<double>(day) / static_cast<double>(h_.days.size() - 1);
  }

  // The dates along the x axis: every day's up to eight days, else eight
  // spread evenly, the first and the last among them.
  void DateAxis(std::string& o) {
    const double bottom = kChartHeight - kChartBottom;
    o += "<line x1=\"" + std::to_string(kChartLeft) + "\" y1=\"" + Number(bottom) + "\" x2=\"" +
         std::to_string(kChartWidth - kChartRight) + "\" y2=\"" + Number(bottom) +
         "\" stroke=\"#888\"/>\n";
    constexpr size_t kLabels = 8;
    const size_t n = h_.days.size();
    const size_t labels = std::min(n, kLabels);
    for (size_t k = 0; k < labels; ++k) {
      const size_t d = labels < 2 ? 0 : k * (n - 1) / (labels - 1);
      o += "<text x=\"" + Number(X(d)) + "\" y=\"" + Number(bottom + 16) +
           "\" text-anchor=\"middle\">" + h_.days[d].contestDate.substr(5) + "</text>\n";
    }
  }

  struct Point {
    size_t day;
    double value;
    std::string label;
  };

  // One series: a line through its points and a dot with a tooltip at each.
  // y maps a value to its height.
  template <typename Y>
  void Series(std::string& o, const char* name, const char* colour,
              const std::vector<Point>& points, Y y) {
    o += "<g class=\"series\" data-series=\"";
    o += name;
    o += "\" data-points=\"" + std::to_string(points.size()) +
         "\">\n<polyline fill=\"none\" stroke=\"";
    o += colour;
    o += "\" stroke-width=\"2\" points=\"";
    for (const Point& p : points) o += Number(X(p.day)) + "," + Number(y(p.value)) + " ";
    o += "\"/>\n";
    for (const Point& p : points) {
      o += "<circle cx=\"" + Number(X(p.day)) + "\" cy=\"" + Number(y(p.value)) +
           "\" r=\"3\" fill=\"";
      o += colour;
      o += "\"><title>" + h_.days[p.day].contestDate + ": " + p.label + "</title></circle>\n";
    }
    o += "</g>\n";
  }

  void VotesChart(std::string& o, const HistoryCharacter& c) {
    std::vector<Point> votes, shares;
    int32_t mostVotes = 1;
    double mostShare = 0.0001;
    for (const HistoryEntry& e : c.days) {
      votes.push_back({e.day, static_cast<double>(e.votes),
                       FillText(Tr("{1} votes"), {std::to_string(e.votes)})});
      shares.push_back(
          {e.day, h_.Share(e), FillText(Tr("{1} of the valid votes"), {Percent(h_.Share(e))})});
      mostVotes = std::max(mostVotes, e.votes);
      mostShare = std::max(mostShare, h_.Share(e));
    }
    const double top = kChartTop, bottom = kChartHeight - kChartBottom;
    o += "<svg id=\"chart-votes\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         std::to_string(kChartWidth) + "\" height=\"" + std::to_string(kChartHeight) +
         "\" role=\"img\" aria-label=\"" + Tr("votes and share per day") + "\">\n";
    o += "<text x=\"4\" y=\"" + Number(top + 10) + "\">" + std::to_string(mostVotes) +
         "</text><text x=\"4\" y=\"" + Number(bottom) + "\">0</text>\n";
    o += "<text x=\"" + std::to_string(kChartWidth - 4) + "\" y=\"" + Number(top + 10) +
         "\" text-anchor=\"end\">" + Percent(mostShare) + "</text>\n";
    DateAxis(o);
    Series(o, "votes", "#1f77b4", votes,
           [&](double v) { return bottom - (bottom - top) * v / mostVotes; });
    Series(o, "share", "#d62728", shares,
           [&](double v) { return bottom - (bottom - top) * v / mostShare; });
    o += std::string("</svg>\n<p><span style=\"color:#1f77b4\">&#9632;</span> ") +
         Tr("votes (left scale)") + " <span style=\"color:#d62728\">&#9632;</span> " +
         Tr("share of the day's valid votes (right scale)") + "</p>\n";
  }

  void RankChart(std::string& o, const HistoryCharacter& c) {
    std::vector<Point> ranks;
    int32_t lowest = 1;
    for (const HistoryEntry& e : c.days) {
      if (e.rank <= 0) continue;
      ranks.push_back(
          {e.day, static_cast<double>(e.rank), FillText(Tr("rank {1}"), {std::to_string(e.rank)})});
      lowest = std::max(lowest, e.rank);
    }
    const double top = kChartTop, bottom = kChartHeight - kChartBottom;
    o += "<svg id=\"chart-rank\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         std::to_string(kChartWidth) + "\" height=\"" + std::to_string(kChartHeight) +
         "\" role=\"img\" aria-label=\"" + Tr("rank per day") + "\">\n";
    o += "<text x=\"4\" y=\"" + Number(top + 10) + "\">#1</text><text x=\"4\" y=\"" +
         Number(bottom) + "\">#" + std::to_string(lowest) + "</text>\n";
    DateAxis(o);
    // Rank 1 at the top.
    Series(o, "rank", "#2ca02c", ranks, [&](double v) {
      return lowest == 1 ? top : top + (bottom - top) * (v - 1) / (lowest - 1);
    });
    o += "</svg>\n";
  }

  std::string CharacterPage(size_t index) {
    const HistoryCharacter& c = h_.characters[index];
    std::string name;
    Text(name, c.names.front());
    std::string o = Head(FillText(Tr("{1} - Velmora 2006 season"), {name}), "");
    o += "<h1>" + name + "</h1>\n<p><a href=\"../index.html\">" + Tr("Season index") +
         "</a> &middot; <a href=\"../" + PageFile(pageOfRow_[index]) + "#n-" + ids_[index] + "\">" +
         Tr("its row in the table") + "</a></p>\n";
    if (c.names.size() > 1) {
      o += std::string("<p id=\"also-as\">") + Tr("Also counted as (joined by the alias file): ");
      for (size_t n = 1; n < c.names.size(); ++n) {
        if (n > 1) o += Tr(", ");
        Text(o, c.names[n]);
      }
      o += "</p>\n";
    }
    int32_t best = 0;
    for (const HistoryEntry& e : c.days) {
      if (e.rank > 0 && (best == 0 || e.rank < best)) best = e.rank;
    }
    o += std::string("<table id=\"summary\">\n<tr><th>") + Tr("Votes in all") +
         "</th><td class=\"n\">" + std::to_string(c.totalVotes) + "</td></tr>\n<tr><th>" +
         Tr("Days") + "</th><td class=\"n\">" + std::to_string(c.days.size()) +
         "</td></tr>\n<tr><th>" + Tr("Best rank") + "</th><td class=\"n\">" +
         (best > 0 ? "#" + std::to_string(best) : std::string(Tr("none"))) +
         "</td></tr>\n</table>\n";
    o += std::string("<h2>") + Tr("Votes and share per day") + "</h2>\n";
    VotesChart(o, c);
    o += std::string("<h2>") + Tr("Rank per day") + "</h2>\n";
    RankChart(o, c);
    o += std::string("<h2>") + Tr("Days") + "</h2>\n<table id=\"character-days\">\n<tr><th>" +
         Tr("Date") + "</th><th>" + Tr("Table") + "</th><th>" + Tr("Votes") + "</th><th>" +
         Tr("Share") + "</th><th>" + Tr("Rank") + "</th></tr>\n";
    for (const HistoryEntry& e : c.days) {
      const HistoryDay& day = h_.days[e.day];
      o += "<tr><td>" + day.contestDate + "</td><td>";
      if (e.table >= 0 && static_cast<size_t>(e.table) < day.tableTitles.size()) {
        Text(o, day.tableTitles[static_cast<size_t>(e.table)]);
      }
      o += "</td><td class=\"n\">" + std::to_string(e.votes) + "</td><td class=\"n\">" +
           Percent(h_.Share(e)) + "</td><td class=\"n\">" +
           (e.rank > 0 ? "#" + std::to_string(e.rank) : std::string()) + "</td></tr>\n";
    }
    o += "</table>\n</body>\n</html>\n";
    return o;
  }

  const SeasonHistory& h_;
  const std::function<bool(const std::string&, const std::string&)>& write_;
  Utf8Texts utf8_;
  std::vector<std::string> ids_;   // each character's page name, without ".html"
  std::vector<size_t> pageOfRow_;  // the table page that holds each character's row
};

}  // namespace

bool DrawSeasonSite(
    const SeasonHistory& history,
    const std::function<bool(const std::string& path, const std::string& html)>& write) {
  return SiteWriter(history, write).Write();
}
