// The board's and the name-list site's addresses as velmora-count and the
// desktop program take them on their command lines: --board and
// --name-list-site, http:// or https:// only, kept in the forms the fetcher
// joins paths to (the board without a trailing "/", the name-list site with
// one). Each program refuses a wrong address in its own words.
//
// Header only: its users link CLI11.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

// Adds --board and --name-list-site to app, filling board and nameListSite;
// the values they hold going in are the defaults --help shows. Both strings
// must outlive app's parse.
inline void AddAddressOptions(CLI::App& app, std::string& board, std::string& nameListSite) {
  app.add_option("--board", board, "board server address")->type_name("URL")->capture_default_str();
  app.add_option("--name-list-site", nameListSite, "name-list site address")
      ->type_name("URL")
      ->capture_default_str();
}

// Whether address starts with http:// or https://.
inline bool IsHttpAddress(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// Drops the board's trailing "/"s and gives the name-list site one.
inline void TidyAddresses(std::string& board, std::string& nameListSite) {
  while (!board.empty() && board.back() == '/') board.pop_back();
  if (nameListSite.empty() || nameListSite.back() != '/') nameListSite += '/';
}
