/*
 * Publishes a recorded count to the site folder: first the day's two pages, then the season's
 * pages redrawn from the archive. Prepare has to run before the first count, since it gives the
 * history cache its name aliases. The cache then lives as long as the object and serves each later
 * redraw.
 */
#include "cli/site_output.h"

#include <filesystem>

#include "archive/season_archive.h"
#include "archive/site_pages.h"
#include "archive/site_redraw.h"
#include "cli/stderr_line.h"
#include "files/output_file.h"
#include "report/audit_page.h"

bool SiteOutput::Prepare(std::string* error) {
  std::vector<NameAlias> aliases;
  if (!line_.siteAliasPath.empty() && !ReadAliasFile(line_.siteAliasPath, &aliases, error)) {
    return false;
  }
  // Replaces the cache built with no aliases in the constructor; anything it held is dropped, so
  // this belongs before the first Build.
  history_ = SeasonHistoryCache(std::move(aliases));
  return true;
}

bool SiteOutput::WriteDayFiles(const CountReport& report) {
  const std::string folder = line_.siteDir + "/days/" + DayStem(ContestDateText(report.options));
  std::error_code made;
  // A folder that already exists is not an error here, so a second count on the same day passes.
  std::filesystem::create_directories(folder, made);
  if (made) {
    PrintStderrLine("velmora-count: cannot make the folder %s: %s\n", folder.c_str(),
                    made.message().c_str());
    return false;
  }
  std::string error;
  // The && stops at the first failure, so error describes that one; the audit page is not tried
  // when the ranklist fails.
  const bool written =
      WriteOutputFile(
          folder + "/ranklist.html",
          [&](std::FILE* out) { return report.result.WriteHtml(out, report.options); }, &error) &&
      WriteOutputFile(
          folder + "/audit.html", [&](std::FILE* out) { return WriteAuditPage(out, report); },
          &error);
  if (!written)
    PrintStderrLine("velmora-count: %s; the old file, if any, is kept\n", error.c_str());
  return written;
}

bool SiteOutput::AfterRecordedCount(const CountReport& report) {
  // A failure here does not stop the redraw; it is kept in ok and returned at the end.
  bool ok = WriteDayFiles(report);
  std::string error;
  const auto archive = SeasonArchive::Open(line_.archivePath, SeasonArchive::Mode::kRead, &error);
  SeasonHistory history;
  SiteUpdate update;
  SiteOptions options;
  options.siteUrl = line_.siteUrl;
  options.drawnAt = LocalTimeText();
  // The order matters: archive is tested before it is dereferenced, and the site is drawn only
  // from a history that was built in full. Whichever step fails leaves its reason in error.
  if (!archive || !history_.Build(*archive, &history, &error) ||
      !RedrawSeasonSite(history, line_.siteDir, options, &update, &error)) {
    PrintStderrLine("velmora-count: the site in %s was not redrawn: %s\n", line_.siteDir.c_str(),
                    error.c_str());
    return false;
  }
  PrintStderrLine("Site redrawn in %s: %zu of %zu pages written, %zu removed.\n",
                  line_.siteDir.c_str(), update.written, update.pages, update.removed);
  // Still false after a successful redraw if one of the day's files could not be written.
  return ok;
}
