#include "archive/season_site.h"

#include <utility>
#include <vector>

#include "archive/site_pages.h"

bool DrawSeasonSite(const SeasonHistory& history, const SiteOptions& options,
                    const std::function<bool(SitePage&& page)>& take,
                    const std::function<bool(const std::string& path, uint64_t inputs)>& wants) {
  SiteContext site(history, options);
  // Drawn first, for the works page each character's page links to; handed
  // on after the pages they link to.
  std::vector<SitePage> works = DrawWorksPages(site);
  for (size_t c = 0; c < history.characters.size(); ++c) {
    const std::string stem = "names/" + site.Address(c);
    const uint64_t inputs = CharacterInputs(site, c);
    // The page and its JSON go together: both show the same values.
    if (wants && !wants(stem + ".html", inputs) && !wants(stem + ".json", inputs)) continue;
    if (!take({stem + ".json", DrawCharacterJson(site, c), inputs})) return false;
    if (!take({stem + ".html", DrawCharacterPage(site, c), inputs})) return false;
  }
  for (size_t d = 0; d < history.days.size(); ++d) {
    const uint64_t inputs = DayInputs(site, d);
    if (wants && !wants("days/" + DayStem(history.days[d].contestDate) + ".html", inputs)) {
      continue;
    }
    for (SitePage& page : DrawDayPages(site, d)) {
      page.inputs = inputs;
      if (!take(std::move(page))) return false;
    }
  }
  for (SitePage& page : works) {
    if (!take(std::move(page))) return false;
  }
  for (SitePage& page : DrawStandingsPages(site)) {
    if (!take(std::move(page))) return false;
  }
  if (!options.siteUrl.empty() && !take({"feed.xml", DrawFeed(site)})) return false;
  return take({"index.html", DrawIndexPage(site)});
}
