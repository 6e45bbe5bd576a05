// The one way our programs read their command line with CLI11: parse, and end
// the program for --help, --version or a refused argument.
//
// CLI11 parses a reversed list of arguments (so that it can pop them off its
// end); args[0], the program's name, is never an option.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

// Parses args into the options set up on app. Returns nullopt when they were
// read and the program goes on. Otherwise returns the exit status the program
// ends with: CLI11's for --help and --version (their text is printed on
// stdout), or what refuse(CLI11's reason) returns for an argument it refused;
// refuse says so to the user in the program's own words.
template <typename Refuse>
std::optional<int> ParseOptions(CLI::App& app, const std::vector<std::string>& args,
                                Refuse&& refuse) {
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();  // the program name
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return refuse(std::string(e.what()));
  }
  return std::nullopt;
}
