#include "archive/archive_command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace {

constexpr const char* kDescription =
    "Reads the season archive that velmora-count --archive (and the desktop program's "
    "--archive) records every count in: draws the season as a static site, exports it as JSON "
    "or CSV, builds a new archive from such a JSON, or lists its days. A day's result is its "
    "latest count, final once counted after the day's voting window closed.\n"
    "Exit 0 when everything asked for was done; 2 for a usage error, a file that is no archive "
    "(or of a newer schema), or an output that cannot be written.";

constexpr const char* kExamples =
    "Examples:\n"
    "  velmora-archive season.db --site /var/www/html/season\n"
    "  velmora-archive season.db --site site --alias same-characters.txt\n"
    "  velmora-archive season.db --site site --site-url https://counts.example/season/\n"
    "  velmora-archive season.db --json season.json --csv season.csv\n"
    "  velmora-archive copy.db --import season.json\n"
    "  velmora-archive season.db --list\n";

constexpr const char* kVersion = "velmora-archive " VELMORA_VERSION
                                 "\n"
                                 "Copyright (C) 2026 the Velmora06Counter developers.";

int UsageError(const std::string& message) {
  std::cerr << "velmora-archive: " << message
            << "\nRun 'velmora-archive --help' for the options.\n";
  return 2;
}

}  // namespace

ParsedArchiveCommandLine ParseArchiveCommandLine(const std::vector<std::string>& args) {
  ArchiveCommandLine line;
  CLI::App app(kDescription, "velmora-archive");
  app.set_version_flag("--version", kVersion, "show the version and exit");
  app.set_help_flag("--help", "show this help and exit");
  app.footer(kExamples);
  app.get_formatter()->column_width(24);
  app.add_option("FILE", line.archivePath, "the season archive (SQLite)")->required();
  app.add_option("--site", line.siteDir,
                 "draw the season's site into this folder (made when missing): index.html, a "
                 "page per day, the works, the standings and a page per name; a redraw writes "
                 "only the pages that changed")
      ->type_name("DIR");
  app.add_option("--alias", line.aliasPath,
                 "with --site: lines \"NAME<TAB>NAME\" (UTF-8) naming one character's two "
                 "spellings; the second joins the first in the site's history only")
      ->type_name("FILE");
  app.add_option("--site-url", line.siteUrl,
                 "with --site: the address the site is served at; the site then has an Atom "
                 "feed of the day results, feed.xml")
      ->type_name("URL");
  app.add_option("--lang", line.lang, "with --site: the language of the site's own texts")
      ->check(CLI::IsMember({"en", "ja"}))
      ->type_name("en|ja");
  app.add_option("--json", line.jsonPath, "write every count as JSON (UTF-8; - for stdout)")
      ->type_name("FILE");
  app.add_option("--csv", line.csvPath, "write every count as CSV rows (UTF-8; - for stdout)")
      ->type_name("FILE");
  app.add_option("--import", line.importPath,
                 "build FILE, which must not exist yet, from a JSON that --json wrote")
      ->type_name("FILE.json");
  app.add_flag("--list", line.list,
               "print the days, one line each: date, counts, time of the latest count, "
               "final or provisional (tab-separated)");

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();  // the program name
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::CallForVersion& e) {
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::ParseError& e) {
    return {std::nullopt, UsageError(e.what())};
  }
  const bool reads =
      !line.siteDir.empty() || !line.jsonPath.empty() || !line.csvPath.empty() || line.list;
  if (!line.importPath.empty() && reads) {
    return {std::nullopt, UsageError("--import builds a new archive and goes alone; read it "
                                     "afterwards with --site, --json, --csv or --list")};
  }
  if (line.importPath.empty() && !reads) {
    return {std::nullopt, UsageError("say what to do: --site DIR, --json FILE, --csv FILE, "
                                     "--list or --import FILE.json")};
  }
  if (!line.aliasPath.empty() && line.siteDir.empty()) {
    return {std::nullopt, UsageError("--alias applies to the site: give --site DIR too")};
  }
  if (!line.siteUrl.empty() && line.siteDir.empty()) {
    return {std::nullopt, UsageError("--site-url applies to the site: give --site DIR too")};
  }
  if (!line.siteUrl.empty() && line.siteUrl.back() != '/') line.siteUrl += '/';
  if (line.jsonPath == "-" && line.csvPath == "-") {
    return {std::nullopt, UsageError("--json - and --csv - cannot both go to stdout")};
  }
  if (line.list && (line.jsonPath == "-" || line.csvPath == "-")) {
    return {std::nullopt, UsageError("--list prints on stdout: write --json or --csv to a file")};
  }
  return {line, 0};
}
