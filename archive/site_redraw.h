// Drawing the season's site from its archive into a folder: what
// velmora-archive --site and velmora-count --site do after each count.
#pragma once

#include <string>
#include <vector>

#include "archive/alias_file.h"
#include "archive/season_archive.h"
#include "archive/season_history.h"
#include "archive/season_site.h"
#include "archive/site_folder.h"

// Puts the site of history into dir, writing only the pages that changed
// and removing the pages of the last drawing that this one no longer has.
// options.fileExists is set here, to look into dir. False with *error (the
// pages written before the failure stay, and are recorded as drawn).
bool RedrawSeasonSite(const SeasonHistory& history, const std::string& dir, SiteOptions options,
                      SiteUpdate* update, std::string* error);

// The same after reading the archive's days (with the alias pairs applied)
// into *history.
bool RedrawSeasonSite(SeasonArchive& archive, const std::vector<NameAlias>& aliases,
                      const std::string& dir, SiteOptions options, SeasonHistory* history,
                      SiteUpdate* update, std::string* error);

// "YYYY/MM/DD HH:MM:SS" of the local time now, for SiteOptions::drawnAt.
std::string LocalTimeText();
