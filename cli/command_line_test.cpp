/*
 * Checks how an argument list becomes settings or an exit code, and how settings become the
 * options a count runs with. Parse hands ParseCommandLine fixed addresses and ToCounterOptions
 * gets its date from Today, so the expectations hang neither on the build's addresses nor on the
 * clock. Accepted cases look at the fields of parsed.settings; refused ones look for empty
 * settings, exit code 2 and the text on stderr. Where that text matters the stream is captured
 * around the parse, and a capture has to be fetched before the next one begins.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace {

// The board address stands without a trailing slash and the site address with one, the forms the
// settings keep, so the defaults can be compared unchanged.
const std::string kBoard = "http://127.0.0.1:8606";
const std::string kSite = "http://127.0.0.1:8606/";

// Takes the list by value so that it can put the program name in front: ParseCommandLine wants the
// shape of argv, and the cases below list only what follows the name.
ParsedCommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "velmora-count");
  return ParseCommandLine(args, kBoard, kSite);
}

SYSTEMTIME Today() {
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 22;
  return t;
}

TEST(CommandLine, DefaultsWorkOutOfTheBox) {
  const ParsedCommandLine parsed = Parse({});
  ASSERT_TRUE(parsed.settings);
  const CommandLine& line = *parsed.settings;
  EXPECT_EQ(line.boardAddress, kBoard);
  EXPECT_EQ(line.nameListSiteAddress, kSite);
  EXPECT_EQ(line.outputPath, "ranklist.html");
  EXPECT_FALSE(line.watch);
  EXPECT_FALSE(line.proxy);

  // With nullptr for the notes the options are still built; a caller that has no use for the notes
  // need not collect them.
  const CounterOptions options = ToCounterOptions(line, Today(), nullptr);
  EXPECT_EQ(options.year, 2026);
  EXPECT_EQ(options.month, 12);
  EXPECT_EQ(options.day, 22);
  // No limit was given, so this is the default of the month counted: 1 for Today's December, where
  // February and July give 8 in the cases further down.
  EXPECT_EQ(options.maxNamesPerVote, 1);
  EXPECT_TRUE(options.useNameList);
  EXPECT_FALSE(options.useProxy);
  EXPECT_TRUE(options.autoReloadNew);
  EXPECT_FALSE(options.autoReloadOld);
  EXPECT_EQ(options.newThreadInterval, 15);
  EXPECT_EQ(options.oldThreadInterval, 30);
}

TEST(CommandLine, SettingsReachTheOptions) {
  // Each value differs from its default, so an option lost on the way would show. --watch has to
  // be there because the interval and auto-reload options are refused without it.
  const ParsedCommandLine parsed = Parse({"--date",
                                          "2006/03/05",
                                          "--max-names",
                                          "3",
                                          "--no-name-list",
                                          "--proxy",
                                          "",
                                          "--board",
                                          "http://board.test:81/",
                                          "--name-list-site",
                                          "http://list.test/x",
                                          "--output",
                                          "out.html",
                                          "--watch",
                                          "--new-interval",
                                          "45",
                                          "--old-interval",
                                          "120",
                                          "--no-auto-reload-new",
                                          "--auto-reload-old",
                                          "--stall-timeout",
                                          "5"});
  ASSERT_TRUE(parsed.settings);
  const CommandLine& line = *parsed.settings;
  // The board address loses its trailing slash and the site address gains one, however they were
  // typed.
  EXPECT_EQ(line.boardAddress, "http://board.test:81");
  EXPECT_EQ(line.nameListSiteAddress, "http://list.test/x/");
  EXPECT_EQ(line.outputPath, "out.html");
  EXPECT_EQ(line.stallTimeoutSeconds, 5);
  std::vector<std::string> notes;
  const CounterOptions options = ToCounterOptions(line, Today(), &notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(options.year, 2006);
  EXPECT_EQ(options.month, 3);
  EXPECT_EQ(options.day, 5);
  EXPECT_EQ(options.maxNamesPerVote, 3);
  EXPECT_FALSE(options.useNameList);
  // An empty proxy text is still a proxy in use.
  ASSERT_TRUE(options.GetProxy());
  EXPECT_EQ(*options.GetProxy(), "");
  EXPECT_FALSE(options.autoReloadNew);
  EXPECT_TRUE(options.autoReloadOld);
  EXPECT_EQ(options.newThreadInterval, 45);
  EXPECT_EQ(options.oldThreadInterval, 120);
}

TEST(CommandLine, TextsTheDialogWouldReplaceAreReplacedWithANote) {
  // A replaced date falls back to Today, and a replaced limit to the default of the month counted:
  // "many" with 2006/07/01 gives 8, an empty limit with 2006/08/01 gives 1. The date "2006/3/15"
  // is replaced for its one-digit month, which also makes the limit December's 1. "2 names" is
  // read as 2 without a note, and 29 February draws a warning in 2007 but not in the leap year
  // 2008.
  struct Case {
    std::vector<std::string> args;
    int year, month, day, limit;
    size_t notes;
  } cases[] = {
      {{"--date", "2006/3/15"}, 2026, 12, 22, 1, 1},
      {{"--date", "2006/07/01", "--max-names", "many"}, 2006, 7, 1, 8, 1},
      {{"--date", "2006/08/01", "--max-names", ""}, 2006, 8, 1, 1, 1},
      // Taken as given, with a warning each.
      {{"--date", "2006/13/45", "--max-names", "-1"}, 2006, 13, 45, -1, 2},
      {{"--date", "2007/02/29", "--max-names", "0"}, 2007, 2, 29, 0, 2},
      {{"--date", "2008/02/29"}, 2008, 2, 29, 8, 0},
      {{"--max-names", "2 names"}, 2026, 12, 22, 2, 0},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    // Each row has at least a flag and a value, so args[1] exists and labels the failure.
    ASSERT_TRUE(parsed.settings) << c.args[1];
    std::vector<std::string> notes;
    const CounterOptions options = ToCounterOptions(*parsed.settings, Today(), &notes);
    EXPECT_EQ(options.year, c.year) << c.args[1];
    EXPECT_EQ(options.month, c.month) << c.args[1];
    EXPECT_EQ(options.day, c.day) << c.args[1];
    EXPECT_EQ(options.maxNamesPerVote, c.limit) << c.args[1];
    EXPECT_EQ(notes.size(), c.notes) << c.args[1];
  }
}

TEST(CommandLine, UsageErrorsExitWithTwo) {
  // The rows with a wrong interval carry --watch, so that the value is the only thing left to
  // refuse. "same.html" and "./same.html" are one file, so a clash of outputs must be seen past
  // the spelling, and between a page and the archive database too.
  const std::vector<std::vector<std::string>> cases = {
      {"--new-interval", "20", "--watch"},
      {"--old-interval", "45", "--watch"},
      {"--new-interval", "30"},  // only with --watch
      {"--auto-reload-old"},
      {"--board", "ftp://x"},
      {"--name-list-site", "127.0.0.1/"},
      {"--output", ""},
      {"--stall-timeout", "0"},
      {"--output", "-"},
      {"--audit", "-"},
      {"--json", "-"},
      {"--csv", "-"},
      {"--review-csv", "-"},
      {"--output", "same.html", "--json", "./same.html"},
      {"--csv", "flagged.csv", "--review-csv", "./flagged.csv"},
      {"--archive", "-"},
      {"--output", "season.db", "--archive", "./season.db"},
      {"--audit"},
      {"--no-such-flag"},
      {"extra-argument"},
  };
  for (const auto& args : cases) {
    testing::internal::CaptureStderr();
    const ParsedCommandLine parsed = Parse(args);
    const std::string message = testing::internal::GetCapturedStderr();
    // Labelled by args[0], since some rows hold a single argument.
    EXPECT_FALSE(parsed.settings) << args[0];
    EXPECT_EQ(parsed.exitCode, 2) << args[0];
    EXPECT_NE(message.find("velmora-count:"), std::string::npos) << args[0];
  }
}

TEST(CommandLine, ExplainingOutputsAreOffUnlessAskedFor) {
  const ParsedCommandLine none = Parse({});
  ASSERT_TRUE(none.settings);
  EXPECT_EQ(none.settings->auditPath, "");
  EXPECT_EQ(none.settings->jsonPath, "");
  EXPECT_EQ(none.settings->csvPath, "");
  EXPECT_EQ(none.settings->reviewCsvPath, "");
  // --watch is given along with the outputs, so the parse must take them together.
  const ParsedCommandLine all = Parse({"--audit", "a.html", "--json", "r.json", "--csv", "r.csv",
                                       "--review-csv", "flagged.csv", "--watch"});
  ASSERT_TRUE(all.settings);
  EXPECT_EQ(all.settings->auditPath, "a.html");
  EXPECT_EQ(all.settings->jsonPath, "r.json");
  EXPECT_EQ(all.settings->csvPath, "r.csv");
  EXPECT_EQ(all.settings->reviewCsvPath, "flagged.csv");
}

TEST(CommandLine, ReviewSettingsDefaultToHighAndNoDismissedClusters) {
  const ParsedCommandLine plain = Parse({});
  ASSERT_TRUE(plain.settings);
  EXPECT_EQ(plain.settings->cleanLevel, ReviewLevel::kHigh);
  EXPECT_TRUE(plain.settings->dismissPath.empty());
  const ParsedCommandLine set = Parse({"--dismiss", "innocent.txt", "--clean-level", "suspicious"});
  ASSERT_TRUE(set.settings);
  EXPECT_EQ(set.settings->dismissPath, "innocent.txt");
  EXPECT_EQ(set.settings->cleanLevel, ReviewLevel::kSuspicious);
  testing::internal::CaptureStderr();
  // "watch" is not taken as a clean level, and the message has to name the option at fault.
  EXPECT_EQ(Parse({"--clean-level", "watch"}).exitCode, 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("--clean-level"), std::string::npos);
}

TEST(CommandLine, PagesAreInEnglishUnlessLangJaIsGiven) {
  const ParsedCommandLine plain = Parse({});
  ASSERT_TRUE(plain.settings);
  EXPECT_EQ(plain.settings->language, "en");
  const ParsedCommandLine japanese = Parse({"--lang", "ja"});
  ASSERT_TRUE(japanese.settings);
  EXPECT_EQ(japanese.settings->language, "ja");
  // Languages are matched whole and by case: "ja_JP" and "JA" are refused although "ja" is taken,
  // and an empty value does not fall back to English.
  for (const char* other : {"fr", "ja_JP", "JA", ""}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse({"--lang", other}).exitCode, 2) << other;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("--lang"), std::string::npos) << other;
  }
}

TEST(CommandLine, EveryTimeLimitIsHeldToOneDayWithAClearMessage) {
  // 86400 is 24 * 60 * 60, the last value taken, and 86401 the first one too large. A text that
  // reads as a whole number but lies outside the range gets the range message, "-5" included; one
  // that does not read as such, or has too many digits to hold like the long row of nines, gets
  // the other message.
  struct Case {
    const char* value;
    const char* message;  // empty: taken
  } cases[] = {
      {"1", ""},
      {"86400", ""},
      {"0", "0 seconds is out of range (give 1 to 86400)"},
      {"86401", "86401 seconds is out of range (give 1 to 86400)"},
      {"9223372037", "out of range"},
      {"99999999999999999999999", "is no whole number of seconds"},
      {"abc", "\"abc\" is no whole number of seconds (give 1 to 86400)"},
      {"-5", "out of range"},
      {"1.5", "is no whole number"},
  };
  // All three limits run through the same table, so none of them can drift from the shared rules
  // unnoticed.
  for (const char* flag : {"--connect-timeout", "--stall-timeout", "--total-timeout"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(flag) + " " + c.value);
      testing::internal::CaptureStderr();
      const ParsedCommandLine parsed = Parse({flag, c.value});
      const std::string message = testing::internal::GetCapturedStderr();
      if (c.message[0] == '\0') {
        ASSERT_TRUE(parsed.settings) << message;
        const CommandLine& line = *parsed.settings;
        // Picks the field that belongs to the flag, so a flag wired to another limit fails here.
        // The std::string makes == compare the text; two const char* would compare addresses.
        const long taken = std::string(flag) == "--connect-timeout" ? line.connectTimeoutSeconds
                           : std::string(flag) == "--stall-timeout" ? line.stallTimeoutSeconds
                                                                    : line.totalTimeoutSeconds;
        // The rows taken are plain decimal numbers, so std::stol gives the expected value
        // directly.
        EXPECT_EQ(taken, std::stol(c.value));
      } else {
        EXPECT_FALSE(parsed.settings);
        EXPECT_EQ(parsed.exitCode, 2);
        // The message has to open with the program and the flag, as in "velmora-count:
        // --stall-timeout: ", so that a user sees which of several limits is wrong.
        EXPECT_NE(message.find(std::string("velmora-count: ") + flag + ": "), std::string::npos)
            << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_LT(message.size(), 200u) << "no 300-digit ranges";
      }
    }
  }
  const ParsedCommandLine defaults = Parse({});
  ASSERT_TRUE(defaults.settings);
  EXPECT_EQ(defaults.settings->totalTimeoutSeconds, 600);
}

// CLI11 on its own reads an empty value as 0 past its set check and "010" as
// octal 8; the reload intervals and time limits are read as decimal or refused.
TEST(CommandLine, IntervalsAndLimitsAreDecimalAndNeverEmpty) {
  // The numbers of a refused row are placeholders and are not looked at. "0x3c" would be 60 in
  // hexadecimal, an interval that is allowed, yet it must be refused as text. "030" has to give
  // 30, not octal 24, and "010" 10. In the rows taken, the options not given show their defaults:
  // 15 and 30 minutes, and 60 seconds.
  struct Case {
    std::vector<std::string> args;
    int newInterval, oldInterval;  // what is taken, when message is empty
    long stallTimeout;
    const char* message;  // empty: taken
  } cases[] = {
      {{"--watch", "--new-interval", "", "--no-auto-reload-new"},
       0,
       0,
       0,
       "--new-interval: \"\" is no whole number of minutes (give 15, 30, 45 or 60)"},
      {{"--watch", "--old-interval", ""},
       0,
       0,
       0,
       "--old-interval: \"\" is no whole number of minutes (give 30, 60, 90 or 120)"},
      {{"--watch", "--new-interval", "20"},
       0,
       0,
       0,
       "--new-interval: 20 minutes is not taken (give 15, 30, 45 or 60)"},
      {{"--watch", "--old-interval", "0x3c"}, 0, 0, 0, "\"0x3c\" is no whole number of minutes"},
      {{"--watch", "--new-interval", "9999999999999999999999"}, 0, 0, 0, "no whole number"},
      {{"--stall-timeout", ""}, 0, 0, 0, "\"\" is no whole number of seconds"},
      {{"--stall-timeout", "0x10"}, 0, 0, 0, "\"0x10\" is no whole number of seconds"},
      {{"--watch", "--new-interval", "030", "--old-interval", "090"}, 30, 90, 60, ""},
      {{"--stall-timeout", "010"}, 15, 30, 10, ""},
      {{"--stall-timeout", "+010"}, 15, 30, 10, ""},
  };
  // An empty interval is refused even when --no-auto-reload-new switches that reload off, as the
  // first row shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    testing::internal::CaptureStderr();
    const ParsedCommandLine parsed = Parse(c.args);
    const std::string message = testing::internal::GetCapturedStderr();
    if (c.message[0] == '\0') {
      ASSERT_TRUE(parsed.settings) << message;
      EXPECT_EQ(parsed.settings->newInterval, c.newInterval);
      EXPECT_EQ(parsed.settings->oldInterval, c.oldInterval);
      EXPECT_EQ(parsed.settings->stallTimeoutSeconds, c.stallTimeout);
    } else {
      EXPECT_FALSE(parsed.settings);
      EXPECT_EQ(parsed.exitCode, 2);
      // The messages tell two faults apart: a text that is no number is shown in quotes, while 20,
      // a number outside the set, is shown bare.
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

TEST(CommandLine, HelpFitsEightyColumnsWithTwoExamples) {
  testing::internal::CaptureStdout();
  const ParsedCommandLine parsed = Parse({"--help"});
  const std::string help = testing::internal::GetCapturedStdout();
  EXPECT_EQ(parsed.exitCode, 0);
  size_t start = 0;
  // Measures each line by the distance from its start to its newline, in bytes and without the
  // newline itself, so a line of exactly 80 passes.
  for (size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', start)) {
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    // Must move before the loop's own step runs, which searches from start; otherwise it would
    // find the same newline for ever.
    start = end + 1;
  }
  // Each part has to stand unbroken on one line of the help, since a wrap inside it would make the
  // search fail.
  for (const char* part :
       {"Examples:", "velmora-count --date 2006/07/01 --board", "velmora-count --watch --output",
        "TZ=Asia/Tokyo", "--total-timeout", "\"-\" is refused"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

TEST(CommandLine, HelpAndVersionExitWithZero) {
  for (const char* flag : {"--help", "--version"}) {
    testing::internal::CaptureStdout();
    const ParsedCommandLine parsed = Parse({flag});
    const std::string shown = testing::internal::GetCapturedStdout();
    // Help and version end the run as well, so there are no settings, and only the exit code 0
    // sets them apart from a usage error.
    EXPECT_FALSE(parsed.settings);
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_NE(shown.find(std::string(flag) == "--help" ? "--max-names" : "velmora-count 1.0.0.1\n"),
              std::string::npos)
        << shown;
    if (std::string(flag) == "--version") {
      EXPECT_NE(shown.find("Copyright"), std::string::npos);
    }
  }
}

}  // namespace
