// feed.xml: the latest days' results as an Atom feed, each entry a day with
// the leaders of its groups and a link to its page.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "archive/site_pages.h"
#include "archive/site_texts.h"
#include "text/json_text.h"

namespace {

// Counted from the end of the history: with 45 days the feed covers indexes 44 down to 15.
constexpr size_t kFeedDays = 30;

// "YYYY-MM-DDTHH:MM:SS+HH:MM" of a local "YYYY/MM/DD HH:MM:SS", the offset
// the process's time zone had then; the text as it stands (with "T") when it
// is no such time.
std::string AtomTime(const std::string& local) {
  std::tm t{};
  // All six numbers must be read; a date without a time, or an empty text, gives the fixed 1970
  // time, which is still a well-formed Atom timestamp.
  if (std::sscanf(local.c_str(), "%d/%d/%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec) != 6) {
    return "1970-01-01T00:00:00Z";
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  // A negative value leaves it to mktime to work out whether daylight time applied on that date.
  t.tm_isdst = -1;
  // mktime rewrites the struct it is given, so it gets a copy: the copy yields the offset, while
  // the printed fields stay as they were read.
  std::tm copy = t;
  if (std::mktime(&copy) == -1) return "1970-01-01T00:00:00Z";
  // Seconds east of UTC, negative to the west. The sign is printed apart from the size, so 32400
  // gives +09:00 and -12600 gives -03:30.
  const int offset = static_cast<int>(copy.tm_gmtoff % 86400);
  const int away = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                away / 3600, away / 60 % 60);
  return text;
}

// Entries are matched by their day number, not by position in the list; a character with no entry
// that day gets "0".
std::string VotesText(const SeasonHistory& h, size_t character, size_t day) {
  for (const HistoryEntry& e : h.characters[character].days) {
    if (e.day == day) return std::to_string(e.votes);
  }
  return "0";
}

}  // namespace

std::string DrawFeed(SiteContext& site) {
  const SeasonHistory& h = site.history();
  const std::string& url = site.options().siteUrl;
  std::string escapedUrl;
  AppendHtmlEscaped(escapedUrl, url);
  std::string latest = "1970/01/01 00:00:00";
  // Year-first, zero-padded text sorts as time does, so the greatest string is the latest count;
  // without days the 1970 start remains.
  for (const HistoryDay& day : h.days) latest = std::max(latest, day.countedAt);
  std::string o =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>" +
      std::string(Tr(site_text::kFeedTitle)) + "</title>\n<id>" + escapedUrl +
      "feed.xml</id>\n<link rel=\"self\" href=\"" + escapedUrl + "feed.xml\"/>\n<link href=\"" +
      escapedUrl + "index.html\"/>\n<updated>" + AtomTime(latest) + "</updated>\n<author><name>" +
      Tr(site_text::kSeason) + "</name></author>\n";
  const size_t from = h.days.size() > kFeedDays ? h.days.size() - kFeedDays : 0;
  // Newest day first. The test compares before it decrements, so d is a valid index inside the
  // loop and an empty history never enters it.
  for (size_t d = h.days.size(); d-- > from;) {
    const HistoryDay& day = h.days[d];
    const std::string page = escapedUrl + "days/" + DayStem(day.contestDate) + ".html";
    std::string summary = FillText(Tr(site_text::kFeedSummary), {std::to_string(day.validVotes)});
    std::vector<std::pair<int32_t, size_t>> leaders;  // (table, character), by table
    for (const auto& at : site.EntriesOn(d)) {
      const HistoryEntry& e = site.Entry(at);
      // Characters tied for first all stay in. Requiring a table of 0 or more keeps the later cast
      // to an index valid.
      if (e.rank == 1 && e.votes > 0 && e.table >= 0) leaders.push_back({e.table, at.first});
    }
    // Ties within a table fall back to the character index, which fixes the order of the summary's
    // lines.
    std::sort(leaders.begin(), leaders.end());
    for (const auto& [table, character] : leaders) {
      std::string title, name;
      site.AppendTableTitle(title, day, static_cast<size_t>(table));
      site.AppendText(name, h.characters[character].names.front());
      summary += '\n';
      summary += FillText(Tr(site_text::kFeedLeader), {title, name, VotesText(h, character, d)});
    }
    // The page address serves as the id, so a recount keeps the entry's identity while its updated
    // time moves.
    o += "<entry>\n<title>" +
         FillText(
             Tr(site_text::kFeedEntry),
             {day.contestDate, day.final ? Tr(site_text::kFinal) : Tr(site_text::kProvisional)}) +
         "</title>\n<id>" + page + "</id>\n<link href=\"" + page + "\"/>\n<updated>" +
         AtomTime(day.countedAt) + "</updated>\n<summary type=\"text\">" + summary +
         "</summary>\n</entry>\n";
  }
  o += "</feed>\n";
  return o;
}
