// works.html: every work with its characters, so that one find in the browser
// reaches any character; and standings.html: the season weighed by the days
// each character stood. Both leave out the closing tags of their rows, which
// HTML implies, so that thousands of names stay on one page; a longer list
// goes on in works-2.html, standings-2.html ...
#include <algorithm>
#include <map>

#include "archive/site_pages.h"
#include "archive/site_paging.h"
#include "archive/site_texts.h"
#include "text/json_text.h"

namespace {

// What a list page shows above its list, and the pages made of it.
std::vector<SitePage> ListPages(const std::string& name, const std::string& title,
                                const std::string& top, const PagedBodies& paged,
                                SiteContext& site) {
  std::vector<SitePage> pages;
  const size_t count = paged.bodies.size();
  const auto file = [&](size_t p) { return PagedFile(name, p); };
  // p counts from 0, as the page numbers in pageOfItem do, since both go to PagedFile; only the
  // heading shows p + 1.
  for (size_t p = 0; p < count; ++p) {
    const std::string heading =
        p == 0 ? title : FillText(Tr(site_text::kPageOf), {title, std::to_string(p + 1)});
    std::string o = site.Head(heading);
    // top stands on every page, not just the first, which is why RoomBeside deducts its whole
    // size. With a single page both pagers are empty.
    o += "<h1>" + heading + "</h1>\n" + top + PagerLine(count, p, file) + paged.bodies[p] +
         PagerLine(count, p, file) + "</body>\n</html>\n";
    pages.push_back({file(p), std::move(o)});
  }
  return pages;
}

// The room a list page leaves its body: the budget less its frame and pagers.
size_t RoomBeside(const std::string& top, SiteContext& site) {
  constexpr size_t kPagersAndTail = 8192;
  const size_t frame = site.Head("").size() + 512 + top.size() + kPagersAndTail;
  // The subtraction is unsigned, so a frame above the budget would wrap round to a huge room. 0 is
  // still a usable answer, since a page may pass its room to hold one block's opening and one
  // item.
  return kSitePageBudgetBytes > frame ? kSitePageBudgetBytes - frame : 0;
}

}  // namespace

std::vector<SitePage> DrawWorksPages(SiteContext& site) {
  const SeasonHistory& h = site.history();
  std::map<std::string, std::vector<size_t>> byWork;  // UTF-8 byte order
  // WorkOf gives one work for each character, so each is listed exactly once.
  for (size_t c = 0; c < h.characters.size(); ++c) byWork[site.WorkOf(c)].push_back(c);
  std::vector<PagedBlock> blocks;
  std::vector<std::vector<size_t>> members;
  for (auto& [work, characters] : byWork) {
    // Goes by the bytes of the UTF-8 text, not by a dictionary's order: "Zed" comes before
    // "alice", as Z is 0x5A and a is 0x61. Each character needs at least one name here.
    std::sort(characters.begin(), characters.end(), [&](size_t a, size_t b) {
      return site.Utf8(h.characters[a].names.front()) < site.Utf8(h.characters[b].names.front());
    });
    PagedBlock block;
    block.open = "<h2>";
    if (work.empty()) {
      block.open += Tr(site_text::kNoWork);
    } else {
      // A work's name is archived text and has to be escaped, while the table's own texts go in as
      // HTML.
      AppendHtmlEscaped(block.open, work);
    }
    block.open += "</h2>\n<ul class=\"works\">\n";
    block.close = "</ul>\n";
    for (const size_t c : characters) {
      // The id is where a link to this character lands, but only together with the right file of
      // the list, which SetWorksFile records below.
      std::string item = "<li id=\"n-" + site.Address(c) + "\">";
      site.AppendNameLink(item, c, 0);
      block.items.push_back(item + "\n");
    }
    blocks.push_back(std::move(block));
    // Pushed in step with blocks, so that [b][i] means the same character in members as in
    // pageOfItem.
    members.push_back(std::move(characters));
  }
  std::string top = std::string("<p><a href=\"index.html\">") + Tr(site_text::kSeasonIndex) +
                    "</a> &middot; <a href=\"standings.html\">" + Tr(site_text::kStandingsLink) +
                    "</a></p>\n<p>" + Tr(site_text::kWorksWhy) + "</p>\n";
  if (!h.days.empty()) {
    top += std::string("<p id=\"days\">") + Tr(site_text::kDays) + ":";
    for (const HistoryDay& day : h.days) {
      top += " <a href=\"days/" + DayStem(day.contestDate) + ".html\">" + day.contestDate + "</a>";
    }
    top += "</p>\n";
  }
  // top has to be complete by now, because its length, the day links included, reduces the room
  // for the blocks.
  const PagedBodies paged = CutIntoPages(blocks, RoomBeside(top, site));
  for (size_t b = 0; b < members.size(); ++b) {
    for (size_t i = 0; i < members[b].size(); ++i) {
      // The file is known only after the cut, since it depends on the size of what comes before
      // the character.
      site.SetWorksFile(members[b][i], PagedFile("works", paged.pageOfItem[b][i]));
    }
  }
  return ListPages("works", Tr(site_text::kWorksTitle), top, paged, site);
}

std::vector<SitePage> DrawStandingsPages(SiteContext& site) {
  const SeasonHistory& h = site.history();
  // The whole table is one block, so where it is cut the header row opens again on the next page.
  PagedBlock block;
  block.open = std::string("<table id=\"standings\" class=\"numbers\">\n<tr><th>#</th><th>") +
               Tr(site_text::kName) + "</th><th>" + Tr(site_text::kDaysStood) + "</th><th>" +
               Tr(site_text::kDaysFirst) + "</th><th>" + Tr(site_text::kAverageShare) +
               "</th><th>" + Tr(site_text::kVotesInAll) + "</th></tr>\n";
  block.close = "</table>\n";
  for (size_t place = 0; place < site.Standings().size(); ++place) {
    const CharacterStanding& s = site.Standings()[place];
    // Places are numbered before the cut, so they run on from page to page instead of starting
    // again at 1.
    std::string row =
        "<tr id=\"n-" + site.Address(s.character) + "\"><td>" + std::to_string(place + 1) + "<td>";
    site.AppendNameLink(row, s.character, 0);
    row += "<td>" + std::to_string(s.daysStood) + "<td>" + std::to_string(s.daysFirst) + "<td>" +
           PercentText(s.averageShareBasis) + "<td>" +
           std::to_string(h.characters[s.character].totalVotes) + "\n";
    block.items.push_back(std::move(row));
  }
  const std::string top = std::string("<p><a href=\"index.html\">") + Tr(site_text::kSeasonIndex) +
                          "</a> &middot; <a href=\"works.html\">" + Tr(site_text::kWorksLink) +
                          "</a></p>\n<p>" + Tr(site_text::kStandingsWhy) + "</p>\n";
  return ListPages("standings", Tr(site_text::kStandingsTitle), top,
                   CutIntoPages({block}, RoomBeside(top, site)), site);
}
