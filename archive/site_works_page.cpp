// works.html: every work with its characters, so that one find in the browser
// reaches any character; and standings.html: the season weighed by the days
// each character stood.
#include <algorithm>
#include <map>

#include "archive/site_pages.h"
#include "archive/site_texts.h"
#include "report/json_text.h"

namespace {

std::string WorksFile(size_t page) {
  return page == 0 ? "works.html" : "works-" + std::to_string(page + 1) + ".html";
}

}  // namespace

std::vector<SitePage> DrawWorksPages(SiteContext& site) {
  const SeasonHistory& h = site.history();
  std::map<std::string, std::vector<size_t>> byWork;  // UTF-8 byte order
  for (size_t c = 0; c < h.characters.size(); ++c) byWork[site.WorkOf(c)].push_back(c);
  // One block per work; a block's items leave out their closing tags, which
  // HTML implies, so that thousands of names stay on one page.
  std::vector<std::string> blocks;
  std::vector<std::vector<size_t>> members;
  for (auto& [work, characters] : byWork) {
    std::sort(characters.begin(), characters.end(), [&](size_t a, size_t b) {
      return site.Utf8(h.characters[a].names.front()) < site.Utf8(h.characters[b].names.front());
    });
    std::string o = "<h2>";
    if (work.empty()) {
      o += Tr(site_text::kNoWork);
    } else {
      AppendHtmlEscaped(o, work);
    }
    o += "</h2>\n<ul class=\"works\">\n";
    for (const size_t c : characters) {
      o += "<li id=\"n-" + site.Address(c) + "\">";
      site.AppendNameLink(o, c, 0);
      o += "\n";
    }
    o += "</ul>\n";
    blocks.push_back(std::move(o));
    members.push_back(std::move(characters));
  }
  constexpr size_t kFrame = 4096;  // the head, the texts and the pager
  std::vector<std::pair<size_t, size_t>> spans;
  size_t first = 0, size = kFrame;
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (b > first && size + blocks[b].size() > kSitePageBudgetBytes) {
      spans.push_back({first, b});
      first = b;
      size = kFrame;
    }
    size += blocks[b].size();
  }
  spans.push_back({first, blocks.size()});
  std::vector<SitePage> pages;
  for (size_t p = 0; p < spans.size(); ++p) {
    const std::string title =
        p == 0
            ? std::string(Tr(site_text::kWorksTitle))
            : FillText(Tr(site_text::kPageOf), {Tr(site_text::kWorksTitle), std::to_string(p + 1)});
    std::string o = site.Head(title);
    o += "<h1>" + title + "</h1>\n<p><a href=\"index.html\">" + Tr(site_text::kSeasonIndex) +
         "</a> &middot; <a href=\"standings.html\">" + Tr(site_text::kStandingsLink) +
         "</a></p>\n<p>" + Tr(site_text::kWorksWhy) + "</p>\n";
    if (spans.size() > 1) {
      o += std::string("<p class=\"pages\">") + Tr(site_text::kPages);
      for (size_t q = 0; q < spans.size(); ++q) {
        o += q == p ? " <b>" + std::to_string(q + 1) + "</b>"
                    : " <a href=\"" + WorksFile(q) + "\">" + std::to_string(q + 1) + "</a>";
      }
      o += "</p>\n";
    }
    for (size_t b = spans[p].first; b < spans[p].second; ++b) {
      o += blocks[b];
      for (const size_t c : members[b]) site.SetWorksFile(c, WorksFile(p));
    }
    o += "</body>\n</html>\n";
    pages.push_back({WorksFile(p), std::move(o)});
  }
  return pages;
}

namespace {

std::string StandingsFile(size_t page) {
  return page == 0 ? "standings.html" : "standings-" + std::to_string(page + 1) + ".html";
}

std::string Pager(size_t pages, size_t current) {
  if (pages < 2) return "";
  std::string o = std::string("<p class=\"pages\">") + Tr(site_text::kPages);
  for (size_t p = 0; p < pages; ++p) {
    o += p == current ? " <b>" + std::to_string(p + 1) + "</b>"
                      : " <a href=\"" + StandingsFile(p) + "\">" + std::to_string(p + 1) + "</a>";
  }
  return o + "</p>\n";
}

}  // namespace

std::vector<SitePage> DrawStandingsPages(SiteContext& site) {
  const SeasonHistory& h = site.history();
  // Rows leave out their closing tags, which HTML implies: a season of
  // thousands of names stays on one page.
  std::vector<std::string> rows;
  rows.reserve(site.Standings().size());
  for (size_t place = 0; place < site.Standings().size(); ++place) {
    const CharacterStanding& s = site.Standings()[place];
    std::string row = "<tr id=\"n-" + site.Address(s.character) + "\"><td class=\"n\">" +
                      std::to_string(place + 1) + "<td>";
    site.AppendNameLink(row, s.character, 0);
    row += "<td class=\"n\">" + std::to_string(s.daysStood) + "<td class=\"n\">" +
           std::to_string(s.daysFirst) + "<td class=\"n\">" + PercentText(s.averageShareBasis) +
           "<td class=\"n\">" + std::to_string(h.characters[s.character].totalVotes) + "\n";
    rows.push_back(std::move(row));
  }
  const std::string head = std::string("<table id=\"standings\">\n<tr><th>#</th><th>") +
                           Tr(site_text::kName) + "</th><th>" + Tr(site_text::kDaysStood) +
                           "</th><th>" + Tr(site_text::kDaysFirst) + "</th><th>" +
                           Tr(site_text::kAverageShare) + "</th><th>" + Tr(site_text::kVotesInAll) +
                           "</th></tr>\n";
  constexpr size_t kFrame = 4096;  // the head, the texts and the pager
  std::vector<std::pair<size_t, size_t>> spans;
  size_t first = 0, size = kFrame + head.size();
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > first && size + rows[r].size() > kSitePageBudgetBytes) {
      spans.push_back({first, r});
      first = r;
      size = kFrame + head.size();
    }
    size += rows[r].size();
  }
  spans.push_back({first, rows.size()});
  std::vector<SitePage> pages;
  for (size_t p = 0; p < spans.size(); ++p) {
    const std::string title =
        p == 0 ? std::string(Tr(site_text::kStandingsTitle))
               : FillText(Tr(site_text::kPageOf),
                          {Tr(site_text::kStandingsTitle), std::to_string(p + 1)});
    std::string o = site.Head(title);
    o += "<h1>" + title + "</h1>\n<p><a href=\"index.html\">" + Tr(site_text::kSeasonIndex) +
         "</a> &middot; <a href=\"works.html\">" + Tr(site_text::kWorksLink) + "</a></p>\n<p>" +
         Tr(site_text::kStandingsWhy) + "</p>\n" + Pager(spans.size(), p) + head;
    for (size_t r = spans[p].first; r < spans[p].second; ++r) o += rows[r];
    o += "</table>\n" + Pager(spans.size(), p) + "</body>\n</html>\n";
    pages.push_back({StandingsFile(p), std::move(o)});
  }
  return pages;
}
