#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "counting/settings_rules.h"

namespace {

constexpr const char* kDescription =
    "Counts the day's votes of the Velmora 2006 contest from the board and writes the HTML "
    "ranklist.\nWithout --watch: one full reload, then the ranklist; exit 0 when the load "
    "succeeded, 1 when it failed (the ranklist of what was loaded is still written), 2 for a "
    "usage error or an output file that cannot be written.";

bool IsHttpAddress(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

std::string WithoutTrailingSlash(std::string address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

std::string WithTrailingSlash(std::string address) {
  if (address.empty() || address.back() != '/') address += '/';
  return address;
}

int UsageError(const std::string& message) {
  std::cerr << "velmora-count: " << message << "\nRun 'velmora-count --help' for the options.\n";
  return 2;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   const std::string& defaultBoard,
                                   const std::string& defaultNameListSite) {
  CommandLine line;
  line.boardAddress = defaultBoard;
  line.nameListSiteAddress = defaultNameListSite;
  std::string date, maxNames, proxy;
  bool noNameList = false, noAutoReloadNew = false;

  CLI::App app(kDescription, "velmora-count");
  app.set_version_flag("--version", "velmora-count " VELMORA_VERSION);
  auto* dateOption = app.add_option(
      "--date", date,
      "contest date YYYY/MM/DD (default: today; text that is no such date means today)");
  auto* maxNamesOption = app.add_option("--max-names", maxNames,
                                        "most names one vote may carry, per group of the day's "
                                        "list (default: 1 from August on, else 8)");
  app.add_flag("--no-name-list", noNameList, "count without the day's name list");
  auto* proxyOption =
      app.add_option("--proxy", proxy, "HTTP proxy, as libcurl takes it (host:port)");
  app.add_option("--board", line.boardAddress, "board server address")->capture_default_str();
  app.add_option("--name-list-site", line.nameListSiteAddress, "name-list site address")
      ->capture_default_str();
  app.add_option("--output", line.outputPath, "ranklist file to write")->capture_default_str();
  app.add_option("--audit", line.auditPath,
                 "also write an HTML page that shows the verdict of every post (UTF-8)");
  app.add_option("--json", line.jsonPath,
                 "also write the result, every verdict and the near misses as JSON (UTF-8)");
  app.add_option("--csv", line.csvPath,
                 "also write the counters, groups and ranked tables as CSV (UTF-8)");
  auto* watch = app.add_flag("--watch", line.watch,
                             "keep running: reload when due (tested every 10 seconds) and rewrite "
                             "the output after every reload, until SIGINT or SIGTERM");
  app.add_option("--new-interval", line.newInterval,
                 "minutes between reloads of the two latest threads")
      ->check(CLI::IsMember({15, 30, 45, 60}))
      ->needs(watch)
      ->capture_default_str();
  app.add_option("--old-interval", line.oldInterval, "minutes between reloads of older threads")
      ->check(CLI::IsMember({30, 60, 90, 120}))
      ->needs(watch)
      ->capture_default_str();
  app.add_flag("--no-auto-reload-new", noAutoReloadNew,
               "never reload the two latest threads by age")
      ->needs(watch);
  app.add_flag("--auto-reload-old", line.autoReloadOld, "reload older threads by age")
      ->needs(watch);
  app.add_option("--connect-timeout", line.connectTimeoutSeconds,
                 "seconds a page fetch may take to connect")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--stall-timeout", line.stallTimeoutSeconds,
                 "seconds a page fetch may go without receiving a byte")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();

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

  if (!IsHttpAddress(line.boardAddress) || !IsHttpAddress(line.nameListSiteAddress)) {
    return {std::nullopt,
            UsageError("--board and --name-list-site take http:// or https:// addresses")};
  }
  if (line.outputPath.empty()) return {std::nullopt, UsageError("--output needs a file name")};
  line.boardAddress = WithoutTrailingSlash(line.boardAddress);
  line.nameListSiteAddress = WithTrailingSlash(line.nameListSiteAddress);
  if (*dateOption) line.dateText = date;
  if (*maxNamesOption) line.maxNamesText = maxNames;
  if (*proxyOption) line.proxy = proxy;
  line.useNameList = !noNameList;
  line.autoReloadNew = !noAutoReloadNew;
  return {line, 0};
}

CounterOptions ToCounterOptions(const CommandLine& line, const SYSTEMTIME& today,
                                std::vector<std::string>* notes) {
  CounterOptions options;
  std::string replacement;
  const ContestDate date = ParseContestDate(line.dateText.value_or(""), today, &replacement);
  if (line.dateText && !replacement.empty() && notes) {
    notes->push_back("--date \"" + *line.dateText + "\" is no YYYY/MM/DD date; counting " +
                     replacement + " (today)");
  }
  options.year = date.year;
  options.month = date.month;
  options.day = date.day;
  options.maxNamesPerVote =
      ParseMaxNamesPerVote(line.maxNamesText.value_or(""), date.month, &replacement);
  if (line.maxNamesText && !replacement.empty() && notes) {
    notes->push_back("--max-names \"" + *line.maxNamesText + "\" is no number; using " +
                     replacement + ", the default of the contest month");
  }
  options.autoReloadNew = line.autoReloadNew;
  options.autoReloadOld = line.autoReloadOld;
  options.newThreadInterval = line.newInterval;
  options.oldThreadInterval = line.oldInterval;
  options.useNameList = line.useNameList;
  options.useProxy = line.proxy.has_value();
  options.SetProxy(line.proxy.value_or("").c_str());
  return options;
}
