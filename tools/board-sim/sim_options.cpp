/*
 * Turns the command line into a SimOptions, or into an exit code when there is nothing to run. The
 * Add functions register options that write either straight into the SimOptions or into locals of
 * ParseSimOptions, which hold values that still need converting or combining. Checks on a single
 * value sit with its option; what depends on several options, or on the date, is settled after the
 * parse.
 */
#include "tools/board-sim/sim_options.h"

#include <CLI/CLI.hpp>
#include <climits>
#include <iostream>

namespace boardsim {

namespace {

// CLI11 keeps references to the variables bound here and fills them during the parse, so o and
// date have to stay alive, at the same address, until then.
void AddDayOptions(CLI::App& app, SimOptions& o, std::string& date) {
  GeneratorOptions& g = o.generator;
  app.add_option("--seed", g.seed, "Seed of the generated day")->capture_default_str();
  // default_str changes the help text alone. The string stays empty when the option is absent, and
  // that emptiness later selects today's date.
  app.add_option("--date", date, "Contest date YYYY/MM/DD")->default_str("today (local time)");
  app.add_option("--vote-threads", g.voteThreads, "Vote threads of the contest day")
      ->check(CLI::Range(kMinVoteThreads, kMaxVoteThreads))
      ->capture_default_str();
  app.add_option("--posts-per-thread", g.postsPerThread, "Posts of each contest vote thread")
      ->check(CLI::Range(kMinPostsPerThread, kMaxPostsPerThread))
      ->capture_default_str();
  // This lower bound fits the smallest group count. The real minimum depends on --groups, which
  // may follow on the command line, so ParseSimOptions tests the pair after the parse.
  app.add_option("--names", g.names, "Names on the day's list (at least 2 per group)")
      ->check(CLI::Range(kMinNamesPerGroup * kMinGroups, kMaxNames))
      ->capture_default_str();
  app.add_option("--groups", g.groups, "Groups of the day's list")
      ->check(CLI::Range(kMinGroups, kMaxGroups))
      ->capture_default_str();
  app.add_flag("--plant-patterns", g.patterns,
               "Also plant vote patterns (one identity, burst, same ballot, clockwork, code "
               "shape) and their honest lookalikes; the truth lists their posts")
      ->default_str("off");
  app.add_flag("--plant-rings", g.rings,
               "Also plant rings that hide from those patterns (spread over the day; with decoys "
               "dressed as a broadcast) and an honest broadcast moment; the truth lists their "
               "posts")
      ->default_str("off");
}

void AddTruthOptions(CLI::App& app, SimOptions& o, bool& useList, bool& missingList) {
  // The bound variable holds INT_MIN until a value is given. The range stops at -1000, so no
  // accepted value can be mistaken for that marker.
  app.add_option("--count-max-names", o.count.maxNamesPerVote,
                 "Names limit per vote the truth is counted with")
      ->check(CLI::Range(-1000, 1000))
      ->default_str("1 when the month is above 7, else 8");
  // The name behind "!" is the negative form and stores false in useList; with neither form given,
  // the preset true remains.
  app.add_flag("--count-name-list,!--no-count-name-list", useList,
               "Whether the truth is counted with the day's name list")
      ->default_str("on");
  app.add_flag("--missing-name-list", missingList, "Serve the name list as 404")
      ->default_str("off");
  app.add_option("--truth", o.truthFile, "Write the ground truth as JSON to this file")
      ->default_str("none");
}

void AddServeOptions(CLI::App& app, SimOptions& o) {
  ServeOptions& s = o.serve;
  app.add_option("--port", o.port, "Port on 127.0.0.1 (0: a free port)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_flag("--live", s.live, "Let the threads grow while the server runs")->default_str("off");
  // The lower bound keeps the span above zero, since the server divides the elapsed time by it.
  app.add_option("--live-seconds", s.liveSeconds, "Seconds over which the live day unfolds")
      ->check(CLI::Range(0.001, 1e6))
      ->capture_default_str();
}

void AddFaultOptions(CLI::App& app, SimOptions& o, std::string& kind, std::string& paths) {
  // This list has to stay in step with ParseFaultKind: its result is dereferenced after the parse,
  // so a name accepted here but unknown there would read an empty optional. The same holds for
  // --fault-paths and ParseFaultPaths.
  app.add_option("--fault", kind, "Fault to inject")
      ->check(CLI::IsMember({"none", "status", "stall", "reset", "trickle", "badgzip"}))
      ->capture_default_str();
  app.add_option("--fault-rate", o.fault.rate, "Share of the requests that fail")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  app.add_option("--fault-status", o.fault.status, "HTTP status of the status fault")
      ->check(CLI::Range(200, 599))
      ->capture_default_str();
  app.add_option("--fault-paths", paths, "Pages the fault applies to")
      ->check(CLI::IsMember({"all", "index", "threads", "namelist"}))
      ->capture_default_str();
  app.add_option("--stall-seconds", o.serve.stallSeconds, "How long a stalled response holds")
      ->check(CLI::Range(0.0, 1e6))
      ->capture_default_str();
  app.add_option("--trickle-ms", o.serve.trickleMs, "Pause between 256-byte pieces of a trickle")
      ->check(CLI::Range(0, 60000))
      ->capture_default_str();
  app.add_option("--retry-after", o.serve.retryAfterSeconds,
                 "Retry-After seconds of a 503 or 429 status fault (0: no header)")
      ->check(CLI::Range(0, 86400))
      ->capture_default_str();
}

void AddLinkOptions(CLI::App& app, SimOptions& o) {
  ServeOptions& s = o.serve;
  app.add_option("--latency", s.link.latencyMs,
                 "Round trip in ms before every answer and for every new connection")
      ->check(CLI::Range(0, 60000))
      ->capture_default_str();
  app.add_option("--bandwidth", s.link.bandwidthKbit,
                 "Answers paced to this many kbit/s (20000: 20 Mbit/s; 0: no limit)")
      ->check(CLI::Range(0L, 100000000L))
      ->capture_default_str();
  // With the leading "!", giving the flag stores false. The field therefore keeps its ServeOptions
  // value unless the user switches it off; gzip and validators below work the same way.
  app.add_flag("!--no-keep-alive", s.keepAlive, "Close every connection after one answer")
      ->default_str("kept alive");
  app.add_flag("!--no-gzip", s.gzip, "Never compress, even when the client asks")
      ->default_str("gzip when asked");
  app.add_flag("!--no-validators", s.validators,
               "Send no ETag or Last-Modified and answer no request with 304")
      ->default_str("validators sent");
}

}  // namespace

std::optional<SimOptions> ParseSimOptions(int argc, const char* const* argv, int* exitCode) {
  SimOptions o;
  std::string date;
  bool useList = true;
  bool missingList = false;
  std::string kind = "none";
  std::string paths = "all";
  o.count.maxNamesPerVote = INT_MIN;

  CLI::App app{"velmora-board-sim: a generated contest day served on 127.0.0.1",
               "velmora-board-sim"};
  app.get_formatter()->column_width(44);
  AddDayOptions(app, o, date);
  AddTruthOptions(app, o, useList, missingList);
  AddServeOptions(app, o);
  AddFaultOptions(app, o, kind, paths);
  AddLinkOptions(app, o);
  app.set_version_flag("--version", std::string("velmora-board-sim ") + VELMORA_VERSION +
                                        "\nCopyright (C) 2026 the Velmora06Counter developers.");
  try {
    // In CLI11 the version and help signals derive from ParseError, so their handlers have to come
    // first. Behind the general handler, --help would end with code 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& e) {
    *exitCode = app.exit(e);
    return std::nullopt;
  } catch (const CLI::CallForHelp& e) {
    *exitCode = app.exit(e);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    // exit prints the message, but its return value is dropped: CLI11 has different codes for
    // different errors, while callers here are promised 2.
    app.exit(e);
    *exitCode = 2;
    return std::nullopt;
  }

  if (date.empty()) {
    o.generator.date = LocalToday();
  } else if (const auto parsed = ParseDate(date)) {
    o.generator.date = *parsed;
  } else {
    std::cerr << "--date: expected YYYY/MM/DD, got '" << date << "'\n";
    *exitCode = 2;
    return std::nullopt;
  }
  // Both values are final only now. With two names per group, for instance, 10 groups accept 20
  // names and refuse 19.
  if (o.generator.names < kMinNamesPerGroup * o.generator.groups) {
    std::cerr << "--names: needs at least " << kMinNamesPerGroup << " names per group\n";
    *exitCode = 2;
    return std::nullopt;
  }
  // Has to follow the date handling, because the default limit depends on the contest month.
  if (o.count.maxNamesPerVote == INT_MIN) {
    o.count.maxNamesPerVote = DefaultMaxNamesPerVote(o.generator.date);
  }
  o.serve.missingNameList = missingList;
  // A list served as 404 cannot take part in the count, so --missing-name-list wins even over an
  // explicit --count-name-list.
  o.count.nameListApplies = useList && !missingList;
  o.fault.kind = *ParseFaultKind(kind);
  o.fault.paths = *ParseFaultPaths(paths);
  *exitCode = 0;
  return o;
}

}  // namespace boardsim
