#include "archive/season_site.h"

#include <utility>
#include <vector>

#include "archive/site_pages.h"

bool DrawSeasonSite(const SeasonHistory& history, const SiteOptions& options,
                    const std::function<bool(SitePage&& page)>& take) {
  SiteContext site(history, options);
  // Drawn first, for the works page each character's page links to; handed
  // on after the pages they link to.
  std::vector<SitePage> works = DrawWorksPages(site);
  for (size_t c = 0; c < history.characters.size(); ++c) {
    const std::string stem = "names/" + site.Address(c);
    if (!take({stem + ".json", DrawCharacterJson(site, c)})) return false;
    if (!take({stem + ".html", DrawCharacterPage(site, c)})) return false;
  }
  for (size_t d = 0; d < history.days.size(); ++d) {
    if (!take({"days/" + DayStem(history.days[d].contestDate) + ".html", DrawDayPage(site, d)})) {
      return false;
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
