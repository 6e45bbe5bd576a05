/*
 * Runs one drawing of the site through a SiteFolder: Begin, then the drawing, which hands each
 * page to Take and asks Wants by path and inputs, then Finish, whose result is returned. The
 * overload that takes an archive fills *history first and draws from it.
 */
#include "archive/site_redraw.h"

#include <ctime>

bool RedrawSeasonSite(SeasonArchive& archive, const std::vector<NameAlias>& aliases,
                      const std::string& dir, SiteOptions options, SeasonHistory* history,
                      SiteUpdate* update, std::string* error) {
  // A history that cannot be built ends the call here, before the folder is touched.
  return BuildSeasonHistory(archive, aliases, history, error) &&
         RedrawSeasonSite(*history, dir, std::move(options), update, error);
}

bool RedrawSeasonSite(const SeasonHistory& history, const std::string& dir, SiteOptions options,
                      SiteUpdate* update, std::string* error) {
  SiteFolder folder(dir);
  if (!folder.Begin(error)) return false;
  options.fileExists = [&folder](const std::string& path) { return folder.Exists(path); };
  DrawSeasonSite(
      history, options,
      [&folder](SitePage&& page) {
        folder.Take(std::move(page));
        return true;
      },
      [&folder](const std::string& path, uint64_t inputs) { return folder.Wants(path, inputs); });
  return folder.Finish(update, error);
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "";
  // When the local time cannot be had, text stays empty.
  if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}
