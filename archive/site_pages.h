// The pieces the season's site is drawn from, shared by its pages: what every
// page of the site knows of the season (SiteContext) and one function per
// kind of page. Each function is pure: the same history and options give the
// same bytes, so that a redraw can tell a changed page by its bytes.
//
// Paths are relative to the site's folder:
//   index.html                 the days, the names that may be one character
//   days/YYYY-MM-DD.html       one page per day (-N.html: its further pages)
//   works.html (-N.html)      every work with its characters
//   standings.html (-N.html)   the season standings, cut into pages of at
//                              most kSitePageBudgetBytes
//   names/ADDRESS.html, .json  one page and one JSON file per character
//   feed.xml                   the day results as Atom (with a site address)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/season_history.h"
#include "archive/season_site.h"
#include "text/sjis_to_utf8.h"

// One character's season as the standings weigh it.
struct CharacterStanding {
  size_t character = 0;
  int32_t daysStood = 0;
  int32_t daysFirst = 0;          // first (rank 1, with votes) in its table
  int64_t averageShareBasis = 0;  // of its group's votes, in 1/10000
  int32_t bestRank = 0;           // 0 when never ranked
};

class SiteContext {
 public:
  SiteContext(const SeasonHistory& history, const SiteOptions& options);

  const SeasonHistory& history() const { return h_; }
  const SiteOptions& options() const { return options_; }

  // The UTF-8 text of Shift_JIS bytes, and the same escaped for HTML.
  const std::string& Utf8(const std::string& sjis) { return utf8_.Of(sjis); }
  void AppendText(std::string& out, const std::string& sjis);
  // Table t of day's title as HTML: a group's own title, or the site's
  // heading for the names no group lists (the day's last table).
  void AppendTableTitle(std::string& out, const HistoryDay& day, size_t t);

  // The page's opening up to <body>, with its title (UTF-8, escaped already).
  std::string Head(const std::string& title) const;
  // A link to character c's page from a page at depth 0 (the site's top) or
  // 1 (days/, names/).
  void AppendNameLink(std::string& out, size_t c, int depth);
  // The character's page address (names/ADDRESS.html): its shown name's
  // page number in the archive, kept for the life of the archive.
  const std::string& Address(size_t c) const { return addresses_[c]; }
  // The character's work: the UTF-8 text after its shown name's first
  // full-width at sign, without the closing markers; empty for none.
  const std::string& WorkOf(size_t c) const { return works_[c]; }
  // The works page that lists character c (DrawWorksPages sets it).
  const std::string& WorksFileOf(size_t c) const { return worksFile_[c]; }
  void SetWorksFile(size_t c, std::string file) { worksFile_[c] = std::move(file); }
  const CharacterStanding& StandingOf(size_t c) const { return standings_[standingOf_[c]]; }
  // The characters in standings order.
  const std::vector<CharacterStanding>& Standings() const { return standings_; }
  // Who stood on day d: (character, its entry's index in its days).
  const std::vector<std::pair<size_t, size_t>>& EntriesOn(size_t d) const { return onDay_[d]; }
  const HistoryEntry& Entry(const std::pair<size_t, size_t>& at) const {
    return h_.characters[at.first].days[at.second];
  }
  // A digest of what every entry of day d in table t shows beside its own
  // numbers and shares (the day, the table's title and size), made once per
  // drawing (site_inputs.cpp).
  unsigned long long EntryFrame(size_t d, int32_t table);
  // A digest of character c's address and shown name, made the same way.
  unsigned long long NameFrame(size_t c);
  // A digest of what the e-th entry of character c's days shows (its
  // EntryFrame, numbers and shares as rounded), made the same way: the
  // character's page and the day's page both show it.
  unsigned long long EntryDigest(size_t c, size_t e);

 private:
  const SeasonHistory& h_;
  const SiteOptions& options_;
  SjisToUtf8Cache utf8_;
  std::vector<std::string> addresses_;
  std::vector<std::string> works_;
  std::vector<std::string> worksFile_;
  std::vector<CharacterStanding> standings_;
  std::vector<size_t> standingOf_;
  std::vector<std::vector<std::pair<size_t, size_t>>> onDay_;
  std::vector<std::vector<unsigned long long>> entryFrames_;  // per day: no table, then each
  std::vector<unsigned long long> nameFrames_;
  std::vector<std::vector<unsigned long long>> entryDigests_;  // per character, per entry
};

// "YYYY-MM-DD" of a "YYYY/MM/DD" date: the day's file name (any byte but an
// ASCII letter or digit becomes "-", so that no date leaves its folder).
std::string DayStem(const std::string& contestDate);
// A share (0..1) in 1/10000, as the pages round it.
int64_t ShareBasis(double share);
// "INTEGER.FRACTION" of value / scale, the fraction in digits digits (as
// printf's "%lld.%0*lld" of value / scale and value % scale).
std::string DecimalText(int64_t value, int64_t scale, int digits);
// "12.34%" of a share in 1/10000.
std::string PercentText(int64_t basis);

// The pages; each returns the page's bytes.
std::string DrawIndexPage(SiteContext& site);
// The day's page, the first "days/YYYY-MM-DD.html", further ones
// "days/YYYY-MM-DD-N.html".
std::vector<SitePage> DrawDayPages(SiteContext& site, size_t day);
// The works index, the first "works.html"; sets each character's works page.
std::vector<SitePage> DrawWorksPages(SiteContext& site);
// The standings' pages, the first "standings.html".
std::vector<SitePage> DrawStandingsPages(SiteContext& site);
std::string DrawCharacterPage(SiteContext& site, size_t c);
std::string DrawCharacterJson(SiteContext& site, size_t c);
// Digests of everything a character's page and JSON show, and a day's pages.
unsigned long long CharacterInputs(SiteContext& site, size_t c);
unsigned long long DayInputs(SiteContext& site, size_t day);
// Only with options().siteUrl.
std::string DrawFeed(SiteContext& site);
