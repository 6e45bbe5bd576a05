/*
 * Turns velmora-count's arguments into a CommandLine, and that into the CounterOptions a count
 * runs with. ParseCommandLine fills in the defaults, lets the Add... functions bind options to
 * fields, parses, and then tests the rules that span several options. Texts for the date, the name
 * limit and the proxy wait in a RawTexts, so that "not given" stays distinct from "given but
 * empty". A refused command line comes back as an exit code without settings, its message already
 * printed. ToCounterOptions runs later with today's date; it refuses nothing, and reports replaced
 * or odd values as notes.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "archive/site_option_texts.h"
#include "cli/command_line_outputs.h"
#include "cli/stderr_line.h"
#include "counting/settings_rules.h"
#include "platform/address_options.h"
#include "platform/option_parse.h"

namespace {

constexpr size_t kHelpWidth = 80;
// Column where descriptions start; they get the remaining 80 - 28 = 52 columns.
constexpr size_t kOptionColumn = 28;

constexpr const char* kDescription =
    "Counts the day's votes of the Velmora 2006 contest from the board and writes the HTML "
    "ranklist. The job's log goes to stdout; velmora-count's own messages (why a fetch failed, "
    "warnings, which file was written or kept) go to stderr.\n\n"
    "Without --watch: one full reload, then the ranklist. Exit 0 when the load succeeded; 1 when "
    "it failed (an existing output file is kept; with none there yet, the ranklist of what was "
    "loaded is written); 2 for a usage error or an output that cannot be written in full (the "
    "old file kept). --watch: see below.\n\n"
    "Each output needs a file of its own; only a device such as /dev/null may take several.\n\n"
    "Dates and post times are the board's local time: outside Japan, set TZ=Asia/Tokyo.";

// Printed through app.footer, which WrappingFormatter does not override, so the line breaks and
// indents here are set by hand. Wrap would lose the indents, since it rebuilds lines from single
// words.
constexpr const char* kExamples =
    "Examples:\n"
    "  One count of the votes of 1 July 2006:\n"
    "    velmora-count --date 2006/07/01 --board http://bbs.example \\\n"
    "      --name-list-site http://list.example/ --output ranklist-0701.html\n"
    "\n"
    "  Keep a page up to date behind a web server (reload every 15 minutes):\n"
    "    TZ=Asia/Tokyo velmora-count --watch --output /var/www/html/ranklist.html\n"
    "\n"
    "  Keep the season and its site, redrawn after every count:\n"
    "    TZ=Asia/Tokyo velmora-count --watch --archive season.sqlite \\\n"
    "      --site /var/www/html/season\n";

// VELMORA_VERSION has to be a string literal, because it is joined to its neighbours by literal
// concatenation.
constexpr const char* kVersion = "velmora-count " VELMORA_VERSION
                                 "\n"
                                 "Copyright (C) 2026 the Velmora06Counter developers.";

// Breaks text into lines of at most width columns at blanks (a word longer
// than width stands alone); keeps the line ends already in it.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  // Widths are counted in bytes, which equal columns for ASCII text. An empty text gives no lines
  // at all, a case make_option tests for.
  std::vector<std::string> lines;
  std::istringstream paragraphs(text);
  std::string paragraph;
  // An empty paragraph has no words and still reaches the push_back after the word loop, which is
  // how the blank lines of kDescription survive.
  while (std::getline(paragraphs, paragraph)) {
    std::istringstream words(paragraph);
    std::string word, line;
    while (words >> word) {
      // The 1 is the blank between the words: at width 10, "aaaa" and "bbbbb" share a line (4 + 1
      // + 5 = 10), while a six-letter second word starts a new one. The test for an empty line
      // keeps an overlong word from leaving a blank line before it.
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    lines.push_back(line);
  }
  return lines;
}

// CLI11's layout with every description wrapped to kHelpWidth columns.
class WrappingFormatter : public CLI::Formatter {
 public:
  // Gives the base class the same column that make_option pads to, so the two agree on the layout.
  WrappingFormatter() { column_width(kOptionColumn); }

  std::string make_description(const CLI::App* app) const override {
    std::string out;
    for (const std::string& line : Wrap(app->get_description(), kHelpWidth)) out += line + "\n";
    return out + "\n";
  }

  // The value's name and default; the option texts say the rest.
  std::string make_option_opts(const CLI::Option* opt) const override {
    // A type size of 0 marks a flag, which takes no value and so has nothing to show. An option
    // with a captured default reads like " FILE=ranklist.html"; without a default the "=" part is
    // left out.
    if (opt->get_type_size() == 0) return "";
    std::string opts = " " + opt->get_type_name();
    if (!opt->get_default_str().empty()) opts += "=" + opt->get_default_str();
    return opts;
  }

  std::string make_option(const CLI::Option* opt, bool isPositional) const override {
    const std::string name = "  " + make_option_name(opt, isPositional) + make_option_opts(opt);
    const std::vector<std::string> lines = Wrap(make_option_desc(opt), kHelpWidth - kOptionColumn);
    std::string out = name;
    size_t first = 0;
    // The 1 keeps at least one blank between name and description: 27 columns still fit, 28 do
    // not. "  --output FILE=ranklist.html" has 29, so it stands alone and its description begins
    // on the next line, with first still 0.
    if (name.size() + 1 > kOptionColumn) {
      out += "\n";
    } else if (!lines.empty()) {
      out += std::string(kOptionColumn - name.size(), ' ') + lines[0] + "\n";
      first = 1;
    }
    for (size_t i = first; i < lines.size(); ++i) {
      out += std::string(kOptionColumn, ' ') + lines[i] + "\n";
    }
    // A short name without a description took neither branch above, so its line end comes from
    // here.
    if (lines.empty()) out += "\n";
    return out;
  }
};

// Reads text as a decimal whole number, the way people write minutes and
// seconds, and rewrites it as plain digits. CLI11 converts what the validators
// leave with base prefixes ("010" would be 8, "0x10" 16) and turns an empty text
// into 0 without a word, so every number option passes through here first (as
// a transform: CLI11 hands checks a copy of the text).
bool ReadWholeNumber(std::string& text, long long* value) {
  // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
  // earlier call would make a good number look too large.
  errno = 0;
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  // Refuses an empty text, one without digits, one with anything after the digits ("15m") and one
  // beyond long long. On refusal text stays as typed, so the callers can quote it in their
  // messages; *value may have been written all the same.
  if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
  // "010" becomes "10" here, and the sign strtoll accepts in "+15" is dropped, so CLI11's own
  // conversion has no prefix left to interpret.
  text = std::to_string(*value);
  return true;
}

// A whole number of seconds in 1..kLongestTimeLimitSeconds; the message says
// which values are taken.
CLI::Validator SecondsLimit() {
  // CLI11 takes an empty result as accepted and any other text as the error message. The empty
  // description at the end keeps the validator from adding words to the value name in the help.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::string range = "1 to " + std::to_string(kLongestTimeLimitSeconds);
        long long seconds = 0;
        if (!ReadWholeNumber(text, &seconds)) {
          return "\"" + text + "\" is no whole number of seconds (give " + range + ")";
        }
        // Tested as long long, before CLI11 converts the text to the option's long, so a huge
        // number is refused rather than narrowed. 0 and negative numbers are whole numbers and are
        // refused here too.
        if (seconds < 1 || seconds > kLongestTimeLimitSeconds) {
          return text + " seconds is out of range (give " + range + ")";
        }
        return "";
      },
      "");
}

// "15, 30, 45 or 60": the minutes of an interval list.
std::string MinutesChoices(std::span<const ReloadInterval> list) {
  std::string choices;
  for (size_t i = 0; i < list.size(); ++i) {
    // The first item is tested before the last, so a list of one gives its bare number with no "
    // or ".
    choices += (i == 0                 ? ""
                : i + 1 == list.size() ? " or "
                                       : ", ") +
               std::to_string(list[i].minutes);
  }
  return choices;
}

// A number of minutes of one of the list's items; the message says which
// values are taken.
CLI::Validator MinutesOneOf(std::span<const ReloadInterval> list) {
  // The validator runs during parsing, long after this function has returned, so it keeps its own
  // copy of choices. Its copy of list is still a view: the array behind it must live until parsing
  // is over.
  const std::string choices = MinutesChoices(list);
  return CLI::Validator(
      [list, choices](std::string& text) -> std::string {
        long long minutes = 0;
        if (!ReadWholeNumber(text, &minutes)) {
          return "\"" + text + "\" is no whole number of minutes (give " + choices + ")";
        }
        // Compares numbers, not texts, so "015" matches an item of 15 minutes.
        for (const ReloadInterval& item : list) {
          if (item.minutes == minutes) return "";
        }
        return text + " minutes is not taken (give " + choices + ")";
      },
      "");
}

// Returns the exit code as well as printing, so a caller can put the result straight into
// ParsedCommandLine. ParseOptions receives it as a callback, which gives CLI11's errors the same
// form as the checks made afterwards.
int UsageError(const std::string& message) {
  PrintStderrLine("velmora-count: %s\n", message.c_str());
  PrintStderrLine("Run 'velmora-count --help' for the options.\n");
  return 2;
}

bool IsLeapYear(int32_t year) {
  // Century years are leap years when 400 divides them: 2000 is one, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsCalendarDate(int32_t year, int32_t month, int32_t day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be tested before it indexes kDays; 2006/13/45 stops here. For 2006/02/29 the
  // table gives 28 and the date fails, while 2004/02/29 gets the extra day and passes.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= days;
}

// The texts the dialog's rules read, and the switches that go with them.
struct RawTexts {
  // CLI11 writes into these strings while parsing, so the object has to outlive the parse. The
  // option pointers belong to the CLI::App and are read afterwards to see whether the option was
  // given.
  std::string date, maxNames, proxy;
  bool noNameList = false, noAutoReloadNew = false;
  CLI::Option *dateOption = nullptr, *maxNamesOption = nullptr, *proxyOption = nullptr;
};

void AddCountOptions(CLI::App& app, RawTexts& raw) {
  // No validator is attached to these texts: a badly formed date or limit is no usage error but is
  // replaced or kept by ToCounterOptions, with a note.
  raw.dateOption = app.add_option("--date", raw.date,
                                  "contest date YYYY/MM/DD in the board's local time (default: "
                                  "today; text not in that form means today; one in that form "
                                  "that is no calendar date, such as 2006/13/45, is counted as "
                                  "given with a warning, so no vote is valid)");
  raw.dateOption->type_name("DATE");
  raw.maxNamesOption = app.add_option("--max-names", raw.maxNames,
                                      "most names one vote may carry, per group of the day's "
                                      "list (default: 1 from August on, else 8)");
  raw.maxNamesOption->type_name("N");
  app.add_flag("--no-name-list", raw.noNameList, "count without the day's name list");
}

void AddSourceOptions(CLI::App& app, CommandLine& line, RawTexts& raw) {
  raw.proxyOption =
      app.add_option("--proxy", raw.proxy, "HTTP proxy, as libcurl takes it (host:port)");
  raw.proxyOption->type_name("TEXT");
  AddAddressOptions(app, line.boardAddress, line.nameListSiteAddress);
}

void AddOutputOptions(CLI::App& app, CommandLine& line) {
  // capture_default_str copies the value outputPath holds at this moment into the help, so the
  // default must be in place before the option is added. The other outputs have none, since an
  // empty path means not asked for.
  app.add_option("--output", line.outputPath,
                 "ranklist file to write (a file is written beside it, then renamed over "
                 "it; a device or a FIFO is written in place; \"-\" is refused, since stdout "
                 "carries the job's log)")
      ->type_name("FILE")
      ->capture_default_str();
  app.add_option("--audit", line.auditPath,
                 "also write a page for people that shows the verdict of every post, the near "
                 "misses, a chart of the leading names, the threads, and vote patterns worth a "
                 "second look with a cleaned count beside the official one (HTML, UTF-8)")
      ->type_name("FILE");
  app.add_option("--json", line.jsonPath,
                 "also write the result, every verdict, the near misses and the review of vote "
                 "patterns as JSON (UTF-8)")
      ->type_name("FILE");
  app.add_option("--csv", line.csvPath,
                 "also write the counters, the groups and the ranked tables, official and "
                 "cleaned, as CSV (UTF-8)")
      ->type_name("FILE");
  app.add_option("--review-csv", line.reviewCsvPath,
                 "also write one row per post of every vote-pattern cluster at watch or above: "
                 "cluster id, level, dismissed, kinds, time, thread, post, address, code, names, "
                 "board ID, trip (CSV, UTF-8)")
      ->type_name("FILE");
}

void AddReviewOptions(CLI::App& app, CommandLine& line) {
  app.add_option("--dismiss", line.dismissPath,
                 "ids of vote-pattern clusters that were reviewed and found innocent, one a "
                 "line (any key the audit page shows for a cluster, matched exactly; blank "
                 "lines and text from \"#\" on are ignored): they stay on the pages as reviewed "
                 "and are never left out of the cleaned count; read again for every count. An "
                 "id that names no cluster is warned of; a file with a NUL byte or a line over "
                 "200 bytes is refused")
      ->type_name("FILE");
  // The accepted words come from ReviewLevelName, so the check cannot drift from the names used
  // for the levels elsewhere.
  const std::string high(ReviewLevelName(ReviewLevel::kHigh));
  const std::string suspicious(ReviewLevelName(ReviewLevel::kSuspicious));
  app.add_option_function<std::string>(
         "--clean-level",
         // The check below lets through only the names of those two levels.
         [&line](const std::string& name) { ReviewLevelOfName(name, &line.cleanLevel); },
         "the cleaned count beside the official one leaves out the vote-pattern "
         "clusters at this level and above: high or suspicious")
      ->check(CLI::IsMember({high, suspicious}))
      ->type_name("LEVEL")
      ->default_str(std::string(ReviewLevelName(line.cleanLevel)));
}

void AddLanguageOption(CLI::App& app, CommandLine& line) {
  // IsMember compares exactly, so "EN" is a usage error.
  app.add_option("--lang", line.language,
                 "the language of the audit page and the site: en (English) or ja (Japanese); the "
                 "ranklist, the log, the JSON, the CSV and these messages stay as they are")
      ->check(CLI::IsMember({"en", "ja"}))
      ->type_name("LANG")
      ->capture_default_str();
}

void AddSeasonOptions(CLI::App& app, CommandLine& line) {
  // That --site needs --archive, and --alias and --site-url need --site, is not declared here.
  // ParseCommandLine tests the values after parsing, so an empty text counts as not given.
  app.add_option("--archive", line.archivePath,
                 "also record every successful count in this season archive (SQLite; created "
                 "when missing): velmora-archive draws and exports the season from it")
      ->type_name("FILE");
  app.add_option("--site", line.siteDir,
                 "with --archive: after every recorded count, redraw the season's site in this "
                 "folder (only the pages that changed), with the day's ranklist and audit page "
                 "in its days/YYYY-MM-DD/")
      ->type_name("DIR");
  app.add_option("--alias", line.siteAliasPath, kAliasOptionHelp)->type_name("FILE");
  app.add_option("--site-url", line.siteUrl, kSiteUrlOptionHelp)->type_name("URL");
}

// A --watch option: the minutes between reloads of threads, one of list.
void AddIntervalOption(CLI::App& app, const char* flag, int& minutes,
                       std::span<const ReloadInterval> list, const char* threads,
                       CLI::Option* watch) {
  // needs(watch) makes the option without --watch a parse error instead of a silently unused
  // setting. The captured default is the field's initial value, the first item of its list, so
  // list must be the one that field was initialised from.
  app.add_option(flag, minutes,
                 "minutes between reloads of " + std::string(threads) + ": " +
                     MinutesChoices(list) + " (with --watch)")
      ->transform(MinutesOneOf(list))
      ->type_name("MIN")
      ->needs(watch)
      ->capture_default_str();
}

void AddWatchOptions(CLI::App& app, CommandLine& line, RawTexts& raw) {
  // Must be added first, because the options below take this pointer for their needs().
  auto* watch = app.add_flag("--watch", line.watch,
                             "keep running: reload when due (tested every 10 seconds), rewrite "
                             "the output after every reload, until SIGINT or SIGTERM; after a "
                             "failed reload wait 10 s, doubling up to 10 minutes (or longer "
                             "when the board asks so with Retry-After)");
  AddIntervalOption(app, "--new-interval", line.newInterval, kNewThreadIntervals,
                    "the two latest threads", watch);
  AddIntervalOption(app, "--old-interval", line.oldInterval, kOldThreadIntervals, "older threads",
                    watch);
  // This switch is on by default, so the flag records its opposite in raw and ParseCommandLine
  // inverts it; --auto-reload-old is off by default and can write to line directly.
  app.add_flag("--no-auto-reload-new", raw.noAutoReloadNew,
               "never reload the two latest threads by age (with --watch)")
      ->needs(watch);
  app.add_flag("--auto-reload-old", line.autoReloadOld,
               "reload older threads by age (with --watch)")
      ->needs(watch);
}

void AddFetchLimitOptions(CLI::App& app, CommandLine& line) {
  // The table may vanish on return: the options bind to the fields of line that the pointers lead
  // to, not to the table. The range in the help text below is written out by hand, so it has to
  // change together with kLongestTimeLimitSeconds.
  const struct {
    const char* flag;
    long* seconds;
    const char* meaning;
  } limits[] = {
      {"--connect-timeout", &line.connectTimeoutSeconds,
       "seconds a page fetch may take to connect"},
      {"--stall-timeout", &line.stallTimeoutSeconds,
       "seconds a page fetch may go without receiving a byte"},
      {"--total-timeout", &line.totalTimeoutSeconds, "seconds a page fetch may take in all"},
  };
  for (const auto& limit : limits) {
    app.add_option(limit.flag, *limit.seconds, std::string(limit.meaning) + " (1 to 86400)")
        ->transform(SecondsLimit())
        ->type_name("SECONDS")
        ->capture_default_str();
  }
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   const std::string& defaultBoard,
                                   const std::string& defaultNameListSite) {
  // line and raw are declared before app, whose options hold references to them, and get their
  // defaults before options are added, so the help can show them.
  CommandLine line;
  line.boardAddress = defaultBoard;
  line.nameListSiteAddress = defaultNameListSite;
  RawTexts raw;

  CLI::App app(kDescription, "velmora-count");
  app.formatter(std::make_shared<WrappingFormatter>());
  app.set_version_flag("--version", kVersion, "show the version and exit");
  app.set_help_flag("--help", "show this help and exit");
  app.footer(kExamples);
  // CLI11 lists options in the order they are added, so the order of these calls is the order of
  // the help.
  AddCountOptions(app, raw);
  AddSourceOptions(app, line, raw);
  AddOutputOptions(app, line);
  AddReviewOptions(app, line);
  AddLanguageOption(app, line);
  AddSeasonOptions(app, line);
  AddWatchOptions(app, line, raw);
  AddFetchLimitOptions(app, line);

  // A value here means the run ends now, after help, version or a usage error, with that value as
  // exit code.
  if (const std::optional<int> end = ParseOptions(app, args, UsageError)) {
    return {std::nullopt, *end};
  }

  // Tests the final values, so the default addresses passed in have to meet the same rule as those
  // typed by the user.
  if (!IsHttpAddress(line.boardAddress) || !IsHttpAddress(line.nameListSiteAddress)) {
    return {std::nullopt,
            UsageError("--board and --name-list-site take http:// or https:// addresses")};
  }
  // Reached by an explicit empty --output, which overwrites the default name.
  if (line.outputPath.empty()) return {std::nullopt, UsageError("--output needs a file name")};
  if (!line.siteDir.empty() && line.archivePath.empty()) {
    return {std::nullopt, UsageError("--site draws the season from the archive: give --archive "
                                     "FILE too")};
  }
  if ((!line.siteAliasPath.empty() || !line.siteUrl.empty()) && line.siteDir.empty()) {
    return {std::nullopt,
            UsageError("--alias and --site-url apply to the site: give --site DIR too")};
  }
  // back() is undefined on an empty string, so the emptiness test has to come first.
  if (!line.siteUrl.empty() && line.siteUrl.back() != '/') line.siteUrl += '/';
  // An empty answer means no target was refused; otherwise the text is itself the usage message.
  if (const std::string refused = RefusedOutputTargets(OutputTargetsOf(line)); !refused.empty()) {
    return {std::nullopt, UsageError(refused)};
  }
  TidyAddresses(line.boardAddress, line.nameListSiteAddress);
  // An Option converts to true when it appeared on the command line. An explicit empty --date
  // therefore sets dateText to an empty text, which can still earn a note later, while a missing
  // one leaves it unset.
  if (*raw.dateOption) line.dateText = raw.date;
  if (*raw.maxNamesOption) line.maxNamesText = raw.maxNames;
  if (*raw.proxyOption) line.proxy = raw.proxy;
  line.useNameList = !raw.noNameList;
  line.autoReloadNew = !raw.noAutoReloadNew;
  return {line, 0};
}

CounterOptions ToCounterOptions(const CommandLine& line, const SYSTEMTIME& today,
                                std::vector<std::string>* notes) {
  CounterOptions options;
  std::string replacement;
  // A missing --date is read as an empty text. A non-empty replacement names the date that was
  // taken instead of the text given.
  const ContestDate date = ParseContestDate(line.dateText.value_or(""), today, &replacement);
  // Falling back to today is news only when the user typed something, hence the test of dateText.
  // "tomorrow" gets this note; 2006/13/45 has the right form, is not replaced, and gets the one
  // below. With notes null the values come out the same, without messages.
  if (line.dateText && !replacement.empty() && notes) {
    notes->push_back("--date \"" + *line.dateText + "\" is no YYYY/MM/DD date; counting " +
                     replacement + " (today)");
  } else if (!IsCalendarDate(date.year, date.month, date.day) && notes) {
    notes->push_back("--date \"" + line.dateText.value_or("") +
                     "\" is no calendar date; it is counted as given, so no post falls on it "
                     "and no vote will be valid");
  }
  options.year = date.year;
  options.month = date.month;
  options.day = date.day;
  // The default limit depends on the contest month, so the date has to be settled first.
  options.maxNamesPerVote =
      ParseMaxNamesPerVote(line.maxNamesText.value_or(""), date.month, &replacement);
  // Same pattern as for the date: with a July date, "abc" is reported as replaced by the default,
  // 8, whereas "0" is a number, stays 0 and gets the note below.
  if (line.maxNamesText && !replacement.empty() && notes) {
    notes->push_back("--max-names \"" + *line.maxNamesText + "\" is no number; using " +
                     replacement + ", the default of the contest month");
  } else if (options.maxNamesPerVote < 1 && notes) {
    notes->push_back("--max-names " + std::to_string(options.maxNamesPerVote) +
                     " is below 1; it is used as given, so votes that name anyone count as "
                     "having too many names");
  }
  options.autoReloadNew = line.autoReloadNew;
  options.autoReloadOld = line.autoReloadOld;
  options.newThreadInterval = line.newInterval;
  options.oldThreadInterval = line.oldInterval;
  options.useNameList = line.useNameList;
  // Presence decides, not content: an explicit empty --proxy still turns the proxy on, with an
  // empty text passed to SetProxy.
  options.useProxy = line.proxy.has_value();
  options.SetProxy(line.proxy.value_or("").c_str());
  return options;
}
