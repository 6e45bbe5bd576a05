// index.html: the season at a glance, each date a link to its day's page.
#include "archive/site_pages.h"
#include "archive/site_texts.h"

namespace {

// Gives the number where the feed's VotesText gives text; 0 stands for a character with no entry
// on that day.
int32_t VotesOn(const SeasonHistory& h, size_t character, size_t day) {
  for (const HistoryEntry& e : h.characters[character].days) {
    if (e.day == day) return e.votes;
  }
  return 0;
}

}  // namespace

// Builds the page in one string, in reading order: summary, links, one table row per day, then the
// groups of names that may be one character. The caller gets the bytes and nothing is written
// here.
std::string DrawIndexPage(SiteContext& site) {
  const SeasonHistory& h = site.history();
  std::string o = site.Head(Tr(site_text::kSeason));
  o += std::string("<h1>") + Tr(site_text::kSeason) + "</h1>\n<p>";
  // front() and back() need at least one day, so an empty history takes the sentence without
  // dates.
  if (h.days.empty()) {
    o += Tr(site_text::kNoCountYet);
  } else {
    o += FillText(Tr(site_text::kSeasonSummary),
                  {std::to_string(h.days.size()), h.days.front().contestDate,
                   h.days.back().contestDate, std::to_string(h.characters.size())});
  }
  o += "</p>\n<p id=\"drawn\">" + FillText(Tr(site_text::kDrawnAt), {site.options().drawnAt}) +
       "</p>\n";
  o += std::string("<p id=\"find\">") + Tr(site_text::kFindACharacter) +
       ": <a href=\"works.html\">" + Tr(site_text::kWorksLink) +
       "</a> &middot; <a href=\"standings.html\">" + Tr(site_text::kStandingsLink) + "</a>";
  // The feed is drawn only when the site has an address, so the link appears under the same
  // condition and does not lead to a missing file.
  if (!site.options().siteUrl.empty()) {
    o += std::string(" &middot; <a href=\"feed.xml\">") + Tr(site_text::kFeedLink) + "</a>";
  }
  o += "</p>\n";
  o += std::string("<h2>") + Tr(site_text::kDays) + "</h2>\n<table id=\"days\">\n<tr><th>" +
       Tr(site_text::kDate) + "</th><th>" + Tr(site_text::kCounts) + "</th><th>" +
       Tr(site_text::kLatestCount) + "</th><th>" + Tr(site_text::kResult) + "</th><th>" +
       Tr(site_text::kVotes) + "</th><th>" + Tr(site_text::kInvalidTime) + "</th><th>" +
       Tr(site_text::kRepeatedCode) + "</th><th>" + Tr(site_text::kTooManyNames) + "</th><th>" +
       Tr(site_text::kValid) + "</th><th>" + Tr(site_text::kLeader) + "</th></tr>\n";
  // Rows follow the history's own order, whereas the feed walks it from the end.
  for (size_t d = 0; d < h.days.size(); ++d) {
    const HistoryDay& day = h.days[d];
    o += "<tr class=\"day\"><td><a href=\"days/" + DayStem(day.contestDate) + ".html\">" +
         day.contestDate + "</a></td><td class=\"n\">" + std::to_string(day.counts) + "</td><td>" +
         day.countedAt + "</td><td>" +
         (day.final ? Tr(site_text::kFinal) : Tr(site_text::kProvisional)) + "</td>";
    // The order must match the last five number headings above: votes, invalid time, repeated
    // code, too many names, valid. A counter added here needs a heading in the same place.
    for (const int32_t counter : {day.totalVotes, day.invalidTimeVotes, day.repeatedCodeVotes,
                                  day.tooManyNamesVotes, day.validVotes}) {
      o += "<td class=\"n\">" + std::to_string(counter) + "</td>";
    }
    o += "<td class=\"leader\">";
    for (size_t l = 0; l < day.leaders.size(); ++l) {
      if (l) o += ", ";
      // Depth 0, because index.html stands at the site's top.
      site.AppendNameLink(o, day.leaders[l], 0);
    }
    // The count is looked up for the first leader and printed once after all the names, as in "A,
    // B (120)"; a day without leaders leaves the cell empty.
    if (!day.leaders.empty()) o += " (" + std::to_string(VotesOn(h, day.leaders[0], d)) + ")";
    o += "</td></tr>\n";
  }
  o += "</table>\n";
  // Without such groups the heading and the explanation are left out too, not just the list.
  if (!h.possiblySame.empty()) {
    o += std::string("<h2>") + Tr(site_text::kPossiblySame) + "</h2>\n<p>" +
         Tr(site_text::kPossiblySameWhy) + "</p>\n<ul id=\"possibly-same\">\n";
    for (const std::vector<size_t>& group : h.possiblySame) {
      o += "<li>";
      for (size_t i = 0; i < group.size(); ++i) {
        if (i) o += " &middot; ";
        site.AppendNameLink(o, group[i], 0);
      }
      o += "</li>\n";
    }
    o += "</ul>\n";
  }
  o += "</body>\n</html>\n";
  return o;
}
