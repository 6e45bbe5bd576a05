// The season's site: static UTF-8 pages with no script, drawn from a
// SeasonHistory (archive/site_pages.h lists them): an index of the days, a
// page per day, an index of the works, the season standings, a page and a
// JSON file per character and, with a site address, an Atom feed.
//
// The site's own texts are in the process's language (platform/
// text_catalogue.h; the programs' --lang). No page passes
// kSitePageBudgetBytes. A character's page keeps its address
// (the archive's, not a place in any order) for the life of the archive.
// DrawSeasonSite only draws; archive/site_folder.h puts the pages into a
// folder, writing only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "archive/season_history.h"

inline constexpr size_t kSitePageBudgetBytes = 250 * 1024;

struct SiteOptions {
  // --site-url: the address the site is served at, ending in "/"; with it
  // the site has feed.xml. Empty: no feed.
  std::string siteUrl;
  std::string drawnAt;  // "YYYY/MM/DD HH:MM:SS": when the site was drawn (the index says)
  // Whether a file stands in the site's folder (path relative to it): the day
  // pages link days/YYYY-MM-DD/ranklist.html and audit.html when they do.
  std::function<bool(const std::string& path)> fileExists;
};

struct SitePage {
  std::string path;  // relative to the site's folder, "/" between folders
  std::string bytes;
  // A digest of everything the page shows (0: none), so that a redraw can
  // pass over a page whose inputs are those it was drawn from last time.
  uint64_t inputs = 0;
};

// Hands every page of the site to take, in the order to write them: each
// character's JSON and page, the day pages, the works index, the standings,
// the feed and last the index; stops at the first page take refuses (false)
// and returns false then. A page with an input digest is first offered to
// wants (when given): it is drawn and taken only when wants(path, inputs)
// says so.
bool DrawSeasonSite(
    const SeasonHistory& history, const SiteOptions& options,
    const std::function<bool(SitePage&& page)>& take,
    const std::function<bool(const std::string& path, uint64_t inputs)>& wants = {});
