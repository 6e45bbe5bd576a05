// days/YYYY-MM-DD.html: one day's result, each group's table in turn.
#include <algorithm>

#include "archive/site_pages.h"
#include "archive/site_paging.h"
#include "archive/site_texts.h"
#include "review/vote_review.h"
#include "text/json_text.h"

namespace {

// The day's entries of table t: ranked ones by rank, then the entrants
// without votes in name order.
std::vector<std::pair<size_t, size_t>> TableEntries(SiteContext& site, size_t day, int32_t t) {
  std::vector<std::pair<size_t, size_t>> rows;
  for (const auto& at : site.EntriesOn(day)) {
    if (site.Entry(at).table == t) rows.push_back(at);
  }
  const SeasonHistory& h = site.history();
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    const HistoryEntry& x = site.Entry(a);
    const HistoryEntry& y = site.Entry(b);
    if ((x.rank > 0) != (y.rank > 0)) return x.rank > 0;
    if (x.rank != y.rank) return x.rank < y.rank;
    return h.characters[a.first].names.front() < h.characters[b.first].names.front();
  });
  return rows;
}

void AppendDayLink(std::string& o, const SeasonHistory& h, size_t day, const char* caption) {
  o += "<a href=\"" + DayStem(h.days[day].contestDate) + ".html\">" + caption + " (" +
       h.days[day].contestDate + ")</a>";
}

// The board's threads the day's result counted, each a link to the board
// (only an http or https address is a link; anything else is shown as text).
void AppendThreads(std::string& o, SiteContext& site, const HistoryDay& day) {
  if (day.threads.empty()) return;
  o += "<h2>" + std::string(Tr(site_text::kThreads)) + "</h2>\n<ul id=\"threads\">\n";
  for (const ArchivedThread& thread : day.threads) {
    std::string caption;
    if (thread.title.empty()) {
      AppendHtmlEscaped(caption, thread.key.empty() ? thread.url : thread.key);
    } else {
      site.AppendText(caption, thread.title);
    }
    const bool web = thread.url.rfind("http://", 0) == 0 || thread.url.rfind("https://", 0) == 0;
    o += "<li>";
    if (web) {
      o += "<a href=\"";
      AppendHtmlEscaped(o, thread.url);
      o += "\">" + caption + "</a>";
    } else {
      o += caption;
    }
    o += "</li>\n";
  }
  o += "</ul>\n";
}

// The links to the index, the days before and after, and the works.
void AppendNav(std::string& o, const SeasonHistory& h, size_t d) {
  o += "<p class=\"nav\"><a href=\"../index.html\">" + std::string(Tr(site_text::kSeasonIndex)) +
       "</a>";
  if (d > 0) {
    o += " &middot; ";
    AppendDayLink(o, h, d - 1, Tr(site_text::kPreviousDay));
  }
  if (d + 1 < h.days.size()) {
    o += " &middot; ";
    AppendDayLink(o, h, d + 1, Tr(site_text::kNextDay));
  }
  o += " &middot; <a href=\"../works.html\">" + std::string(Tr(site_text::kWorksLink)) +
       "</a></p>\n";
}

// Which count the result is, the official counters (and the cleaned count's
// valid votes), and whether and how the day was reviewed.
void AppendCounters(std::string& o, const HistoryDay& day) {
  o += "<p>" +
       FillText(Tr(site_text::kDayResult),
                {day.final ? Tr(site_text::kFinal) : Tr(site_text::kProvisional), day.countedAt,
                 std::to_string(day.counts)}) +
       "</p>\n";
  o += std::string("<table id=\"counters\">\n<tr><th></th><th>") + Tr(site_text::kVotes) +
       "</th><th>" + Tr(site_text::kInvalidTime) + "</th><th>" + Tr(site_text::kRepeatedCode) +
       "</th><th>" + Tr(site_text::kTooManyNames) + "</th><th>" + Tr(site_text::kValid) +
       "</th></tr>\n<tr><th>" + Tr(site_text::kOfficialRow) + "</th>";
  for (const int32_t counter : {day.totalVotes, day.invalidTimeVotes, day.repeatedCodeVotes,
                                day.tooManyNamesVotes, day.validVotes}) {
    o += "<td class=\"n\">" + std::to_string(counter) + "</td>";
  }
  o += "</tr>\n";
  if (day.reviewed) {
    o += "<tr><th>" + std::string(Tr(site_text::kCleanedRow)) +
         "</th><td></td><td></td><td></td><td></td><td class=\"n\">" +
         std::to_string(day.cleanedValidVotes) + "</td></tr>\n";
  }
  o += "</table>\n<p id=\"review\">" +
       (day.reviewed
            ? FillText(Tr(site_text::kCleanedWhy), {std::string(ReviewLevelName(day.cleanLevel))})
            : std::string(Tr(site_text::kNotReviewed))) +
       "</p>\n";
}

// Links to what velmora-count --site wrote beside this page for the day.
void AppendDayFiles(std::string& o, SiteContext& site, const std::string& stem) {
  const auto& exists = site.options().fileExists;
  std::string own;
  for (const auto& [file, caption] :
       {std::pair<const char*, const char*>{"ranklist.html", Tr(site_text::kRanklist)},
        {"audit.html", Tr(site_text::kAudit)}}) {
    if (!exists || !exists("days/" + stem + "/" + file)) continue;
    if (!own.empty()) own += " &middot; ";
    own += "<a href=\"" + stem + "/" + file + "\">" + caption + "</a>";
  }
  if (!own.empty()) o += "<p id=\"day-files\">" + own + "</p>\n";
}

// Table t of day d as a block to cut into pages: its heading, total and
// column heads, then a row per entry. The rows leave out their closing tags,
// which HTML implies, so that a day of thousands of names stays on few pages.
PagedBlock TableBlock(SiteContext& site, size_t d, size_t t,
                      const std::vector<std::pair<size_t, size_t>>& rows) {
  const SeasonHistory& h = site.history();
  const HistoryDay& day = h.days[d];
  PagedBlock block;
  block.open = "<h2 id=\"t" + std::to_string(t + 1) + "\">";
  site.AppendTableTitle(block.open, day, t);
  block.open += "</h2>\n<p>" +
                FillText(Tr(site_text::kGroupTotal), {std::to_string(day.tableVotes[t])}) +
                "</p>\n<table class=\"group numbers\">\n<tr><th>" + Tr(site_text::kRank) +
                "</th><th>" + Tr(site_text::kName) + "</th><th>" + Tr(site_text::kVotes) +
                "</th><th>" + Tr(site_text::kShareOfGroup) + "</th>" +
                (day.reviewed ? std::string("<th>") + Tr(site_text::kCleanedVotes) + "</th><th>" +
                                    Tr(site_text::kCleanedRank) + "</th>"
                              : std::string()) +
                "</tr>\n";
  block.close = "</table>\n";
  block.items.reserve(rows.size());
  for (const auto& at : rows) {
    const HistoryEntry& e = site.Entry(at);
    std::string row = "<tr><td>" + (e.rank > 0 ? std::to_string(e.rank) : std::string()) + "<td>";
    site.AppendNameLink(row, at.first, 1);
    row += "<td>" + std::to_string(e.votes) + "<td>" + PercentText(ShareBasis(h.GroupShare(e)));
    if (day.reviewed) {
      row += "<td>" + std::to_string(e.cleanedVotes) + "<td>" +
             (e.cleanedRank > 0 ? std::to_string(e.cleanedRank) : std::string());
    }
    row += '\n';
    block.items.push_back(std::move(row));
  }
  return block;
}

}  // namespace

std::vector<SitePage> DrawDayPages(SiteContext& site, size_t d) {
  const SeasonHistory& h = site.history();
  const HistoryDay& day = h.days[d];
  const std::string stem = DayStem(day.contestDate);
  const std::string title = FillText(Tr(site_text::kDayTitle), {day.contestDate});
  // What every page of the day shows above its tables.
  std::string top;
  AppendNav(top, h, d);
  AppendCounters(top, day);
  AppendDayFiles(top, site, stem);
  AppendThreads(top, site, day);

  std::vector<PagedBlock> blocks;
  for (size_t t = 0; t < day.tableTitles.size(); ++t) {
    const auto rows = TableEntries(site, d, static_cast<int32_t>(t));
    if (!rows.empty()) blocks.push_back(TableBlock(site, d, t, rows));
  }
  constexpr size_t kPagersAndTail = 8192;
  const size_t frame = site.Head(title).size() + title.size() + top.size() + kPagersAndTail;
  const PagedBodies paged =
      CutIntoPages(blocks, kSitePageBudgetBytes > frame ? kSitePageBudgetBytes - frame : 0);
  const auto file = [&](size_t p) { return PagedFile(stem, p); };
  std::vector<SitePage> pages;
  const size_t count = paged.bodies.size();
  for (size_t p = 0; p < count; ++p) {
    std::string o = site.Head(title) + "<h1>" + title + "</h1>\n" + top +
                    PagerLine(count, p, file) + paged.bodies[p] + PagerLine(count, p, file) +
                    "</body>\n</html>\n";
    pages.push_back({"days/" + file(p), std::move(o)});
  }
  return pages;
}
