/*
 * Turns velmora-archive's arguments into settings, or into an exit code once the text has been
 * printed. ParseArchiveCommandLine first refuses help or version mixed with other arguments, then
 * lets CLI11 fill an ArchiveCommandLine, and then has ClashOf judge the combination, which CLI11
 * is not told about. Refusals go through UsageError, so each prints its reason with the same hint
 * and ends with the same status.
 */
#include "archive/archive_command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "archive/site_option_texts.h"
#include "platform/option_parse.h"

namespace {

constexpr const char* kDescription =
    "Reads the season archive that velmora-count --archive (and the desktop program's "
    "--archive) records every count in: draws the season as a static site, exports it as JSON "
    "or CSV, builds a new archive from such a JSON, lists its days, or checks that the file is "
    "whole. A day's result is its latest count, final once counted after the day's voting "
    "window closed.\n"
    "Exit 0 when everything asked for was done; 2 for a wrong command line, a file that is no "
    "archive (or of a newer schema), or an output that cannot be written. --check exits 0 "
    "when the archive is whole, 1 when it is damaged and 2 when it cannot be read.";

// Written by hand and printed through PlainFormatter, so a new option has to be added here as well
// as in AddArchiveOptions.
constexpr const char* kUsage =
    "Usage: velmora-archive FILE [--site DIR [--alias FILE]] [--json FILE] [--csv FILE] "
    "[--list]\n"
    "   or: velmora-archive FILE --import FILE.json\n"
    "   or: velmora-archive FILE --check\n"
    "   or: velmora-archive --help | --version\n";

constexpr const char* kExamples =
    "Examples:\n"
    "  Draw the season's site where a web server serves it:\n"
    "    velmora-archive season.db --site /var/www/html/season\n"
    "\n"
    "  Draw it with one character's two spellings counted as one:\n"
    "    velmora-archive season.db --site site --alias same-characters.txt\n"
    "\n"
    "  Draw it with an Atom feed of the day results, for the address it is served at:\n"
    "    velmora-archive season.db --site site --site-url https://counts.example/season/\n"
    "\n"
    "  Export the whole season as JSON and as CSV:\n"
    "    velmora-archive season.db --json season.json --csv season.csv\n"
    "\n"
    "  Build a new archive from such an export, to restore a damaged one:\n"
    "    velmora-archive restored.db --import season.json\n"
    "\n"
    "  List the days, one line each:\n"
    "    velmora-archive season.db --list\n"
    "\n"
    "  Check that the file is whole:\n"
    "    velmora-archive season.db --check\n";

constexpr const char* kVersion = "velmora-archive " VELMORA_VERSION
                                 "\n"
                                 "Copyright (C) 2026 the Velmora06Counter developers.";

// CLI11's layout in plain words: the usage lines above, the archive under
// "Arguments", and each option with the name of its value only.
class PlainFormatter : public CLI::Formatter {
 public:
  PlainFormatter() {
    // The width of the column that holds the option names, before their descriptions.
    column_width(24);
    label("Positionals", "Arguments");
  }
  // Both arguments are ignored: the fixed text replaces the line CLI11 would build from the
  // options.
  std::string make_usage(const CLI::App*, std::string) const override { return kUsage; }
  std::string make_option_opts(const CLI::Option* opt) const override {
    // A positional such as FILE, or a flag, whose type size is 0, shows nothing after its name;
    // --site shows " DIR". CLI11's own additions, such as the default value or the mark of a
    // required option, are left out.
    if (!opt->nonpositional() || opt->get_type_size() == 0) return "";
    return " " + opt->get_type_name();
  }
};

// CLI11 answers --help and --version as soon as it meets them; anything else
// given with them would be passed over without a word.
bool AsksForHelpOrVersionAmongOthers(const std::vector<std::string>& args) {
  // args[0] is the program name, so two entries mean a single argument: "--help" alone passes,
  // while "season.db --help" makes three entries and is searched.
  if (args.size() <= 2) return false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "--version") return true;
  }
  return false;
}

int UsageError(const std::string& message) {
  // Goes to stderr, because stdout may be where the caller expects the JSON or CSV.
  std::cerr << "velmora-archive: " << message
            << "\nRun 'velmora-archive --help' for the options.\n";
  return 2;
}

// Sets up --help, --version, the archive's FILE and the options that fill line.
void AddArchiveOptions(CLI::App& app, ArchiveCommandLine& line) {
  app.set_version_flag("--version", kVersion, "show the version and exit");
  app.set_help_flag("--help", "show this help and exit");
  app.footer(kExamples);
  app.formatter(std::make_shared<PlainFormatter>());
  // A positional, so it is given without an option name; a command line without it fails in the
  // parse, before ClashOf is asked.
  app.add_option("FILE", line.archivePath, "the season archive (SQLite)")->required();
  app.add_option("--site", line.siteDir,
                 "draw the season's site into this folder (made when missing): index.html, a "
                 "page per day, the works, the standings and a page per name; a redraw writes "
                 "only the pages that changed")
      ->type_name("DIR");
  app.add_option("--alias", line.aliasPath, kAliasOptionHelp)->type_name("FILE");
  app.add_option("--site-url", line.siteUrl, kSiteUrlOptionHelp)->type_name("URL");
  app.add_option("--json", line.jsonPath, "write every count as JSON (UTF-8; - for stdout)")
      ->type_name("FILE");
  app.add_option("--csv", line.csvPath, "write every count as CSV rows (UTF-8; - for stdout)")
      ->type_name("FILE");
  app.add_option("--import", line.importPath,
                 "build FILE, which must not exist yet, from a JSON that --json wrote")
      ->type_name("FILE.json");
  // IsMember refuses other languages during the parse, so later code meets only "en" or "ja";
  // without the option the field keeps its initial "en".
  app.add_option("--lang", line.language,
                 "the language of the site: en (English) or ja (Japanese); the JSON, the CSV "
                 "and the messages stay as they are")
      ->check(CLI::IsMember({"en", "ja"}))
      ->type_name("LANG")
      ->capture_default_str();
  app.add_flag("--list", line.list,
               "print the days, one line each: date, counts, time of the latest count, "
               "final or provisional (tab-separated)");
  app.add_flag("--check", line.check,
               "check that the file is whole (SQLite's integrity check) and say what was found");
}

// Why the options given cannot go together; empty when they can. With --check
// nothing else is asked.
std::string ClashOf(const ArchiveCommandLine& line) {
  // True when something is to be read out of an existing archive. The options --alias and
  // --site-url are not counted, as they only shape the site.
  const bool reads =
      !line.siteDir.empty() || !line.jsonPath.empty() || !line.csvPath.empty() || line.list;
  // The order of the tests decides which message is shown: --check with --import is reported here
  // and never reaches the import test.
  if (line.check && (reads || !line.importPath.empty())) {
    return "--check goes alone; read the archive afterwards with --site, --json, --csv or --list";
  }
  // The tests below would otherwise demand a task, since --check is not part of reads.
  if (line.check) return {};
  if (!line.importPath.empty() && reads) {
    return "--import builds a new archive and goes alone; read it afterwards with --site, "
           "--json, --csv or --list";
  }
  // An archive named without any task is refused rather than passed as a run that does nothing.
  if (line.importPath.empty() && !reads) {
    return "say what to do: --site DIR, --json FILE, --csv FILE, --list, --check or --import "
           "FILE.json";
  }
  // Also catches --alias together with --import, because an import that gets this far has no
  // siteDir.
  if (!line.aliasPath.empty() && line.siteDir.empty()) {
    return "--alias applies to the site: give --site DIR too";
  }
  if (!line.siteUrl.empty() && line.siteDir.empty()) {
    return "--site-url applies to the site: give --site DIR too";
  }
  // Two documents in one stream could not be told apart; one of them on stdout and the other in a
  // file is fine.
  if (line.jsonPath == "-" && line.csvPath == "-") {
    return "--json - and --csv - cannot both go to stdout";
  }
  if (line.list && (line.jsonPath == "-" || line.csvPath == "-")) {
    return "--list prints on stdout: write --json or --csv to a file";
  }
  return {};
}

}  // namespace

ParsedArchiveCommandLine ParseArchiveCommandLine(const std::vector<std::string>& args) {
  ArchiveCommandLine line;
  CLI::App app(kDescription, "velmora-archive");
  AddArchiveOptions(app, line);
  // Has to come before ParseOptions, which would otherwise print the help and end with success,
  // dropping the other arguments.
  if (AsksForHelpOrVersionAmongOthers(args)) {
    return {std::nullopt, UsageError("--help and --version take no other argument")};
  }
  if (const std::optional<int> end = ParseOptions(app, args, UsageError)) {
    return {std::nullopt, *end};
  }
  // Reached only when each option is valid by itself; an empty text means that they also fit
  // together.
  if (const std::string clash = ClashOf(line); !clash.empty()) {
    return {std::nullopt, UsageError(clash)};
  }
  // Keeps the promise of the settings that siteUrl ends in "/": a URL ending in "season" gets one
  // slash, one ending in "season/" stays. The test for empty must come before back(), which needs
  // a character.
  if (!line.check && !line.siteUrl.empty() && line.siteUrl.back() != '/') line.siteUrl += '/';
  return {line, 0};
}
