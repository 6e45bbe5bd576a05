/*
 * Writes a finished count as one HTML page on which a reader can look up a post and see why it
 * counted or not. WriteAuditPage makes an AuditWriter, whose Write calls one method per section in
 * page order; each appends to the text of a shared buffer, which is flushed at the end. The
 * audit's verdicts hold indexes into the cache's threads and posts, so the two must belong to the
 * same count. Board texts are Shift_JIS and are converted to UTF-8 and escaped on their way out,
 * while our own words go through Tr.
 */
#include "report/audit_page.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "counting/contest_date_text.h"
#include "counting/voting_window.h"
#include "platform/text_catalogue.h"
#include "report/rank_tables.h"
#include "report/review_impact.h"
#include "text/json_text.h"
#include "text/sjis_to_utf8.h"

namespace {

// Both the number of lines in the chart and the size of the colour table. Raising it needs as many
// more colours: entries left out would be null pointers, which Chart and Series would then append
// as text.
constexpr size_t kChartNames = 10;
// A window from 01:00:00 to 23:00:59 gives 22 * 60 + 1 = 1321 steps, numbered 0 to 1320.
constexpr int kWindowMinutes = kVotingWindowSeconds / 60;  // 01:00 .. 23:00, each minute a step
constexpr int kChartWidth = 880;
constexpr int kChartHeight = 320;
// The left margin holds the vote labels of the vertical axis, which end 4 units before the frame.
constexpr int kChartLeft = 50;
constexpr int kChartTop = 10;
constexpr const char* kColours[kChartNames] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                               "#ff7f0e", "#17becf", "#8c564b", "#e377c2",
                                               "#7f7f7f", "#bcbd22"};

// The selectors rely on the classes, ids and data-level values that the methods below write. The
// data-level values come from ReviewLevelName untranslated, so the border colours do not depend on
// the page's language.
constexpr const char* kStyle =
    "body{font-family:'Noto Sans CJK JP',sans-serif;margin:1em 2em;color:#222}"
    "table{border-collapse:collapse;margin:.5em 0 1.5em}"
    "td,th{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right}code{font-size:110%}"
    "#chart-legend{list-style:none;padding:0;columns:2}"
    "#chart-legend span{display:inline-block;width:1em;height:1em;margin-right:.4em}"
    ".cluster{border-left:4px solid #bbb;padding:0 1em;margin:1em 0}"
    ".cluster[data-level=high]{border-color:#c0392b}.cluster[data-level=suspicious]{border-color:#"
    "e67e22}"
    ".reviewed{color:#2c7a2c}p.calm{max-width:60em}";

// A signal's kind for people, in the current language. Looked up by the
// kind's JSON name, so that a kind without words here still shows, by that
// name.
const char* SignalKindWords(SignalKind kind) {
  // The table is a compile-time constant, built before a language is chosen, so its words are only
  // marked here and translated at the lookup below.
  static constexpr std::pair<std::string_view, const char*> kWords[] = {
      {"one-identity", TrLater("One board ID or trip")},
      {"burst", TrLater("Burst of one name")},
      {"same-ballot", TrLater("Same ballot")},
      {"clockwork", TrLater("Ballot at steady intervals")},
      {"code-shape", TrLater("Codes of one shape")},
      {"together", TrLater("Names voted together")},
  };
  const std::string_view name = SignalKindName(kind);
  for (const auto& [known, words] : kWords) {
    if (known == name) return Tr(words);
  }
  // Handing out data() drops the length, so SignalKindName has to return text that ends in a zero
  // byte and outlives this call.
  return name.data();
}

// Writes one page for one report. The report is held by reference and board names are cached by
// their text, so the report must outlive the writer and stay unchanged while it works. Write is
// meant to run once, since each call would append a whole page.
class AuditWriter {
 public:
  AuditWriter(std::FILE* out, const CountReport& report)
      : buffer_(out), r_(report), tables_(BuildRankTables(report.result, report.options)) {
    for (const ThreadRecord& thread : report.cache.threads) {
      // The addresses are converted and escaped once here because PostLink needs them for nearly
      // every row. The closing slash lets PostLink append a post number directly: an address
      // ending in /123 becomes /123/, and post 45 links to /123/45.
      std::string url;
      AppendHtmlEscaped(url, utf8_.Convert(thread.url));
      if (url.empty() || url.back() != '/') url += '/';
      threadUrls_.push_back(std::move(url));
    }
  }

  // Head opens the body that the last append closes, so it has to come first. The patterns section
  // appears only when the report carries a review; the rest of the page does not depend on one.
  // The result is that of the final flush.
  bool Write() {
    Head();
    Settings();
    Counters();
    Chart();
    if (r_.review) Patterns(*r_.review);
    Rejected();
    ValidCodes();
    NearMisses();
    Threads();
    o() += "</body>\n</html>\n";
    return buffer_.Flush();
  }

 private:
  std::string& o() { return buffer_.text(); }
  // Text that IsPlainAsciiText accepts is escaped as it stands, which spares the conversion. Other
  // text is converted into scratch_ first; that is a member so that its storage can be used again
  // by the next call. scratch_ holds nothing of value between calls.
  void Sjis(std::string_view sjis) {
    if (IsPlainAsciiText(sjis)) {
      AppendHtmlEscaped(o(), sjis);
      return;
    }
    scratch_.clear();
    utf8_.AppendTo(sjis, scratch_);
    AppendHtmlEscaped(o(), scratch_);
  }
  // For texts that repeat (names, titles); sjis must outlive the writer.
  void Repeated(std::string_view sjis) { AppendHtmlEscaped(o(), names_.Of(sjis)); }
  // For text that is UTF-8 already, such as board IDs and translated words. Shift_JIS passed here
  // would reach the page unconverted; Sjis and Repeated are for that.
  void Plain(std::string_view utf8) { AppendHtmlEscaped(o(), utf8); }
  // A review level as the page names it.
  static const char* LevelText(ReviewLevel level) {
    return Tr(ReviewLevelName(level).data());  // a zero-terminated literal
  }

  void Head() {
    const std::string date = ContestDateText(r_.options);
    o() += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    // Filled once and used for both the page title and the top heading, so the two cannot differ.
    const std::string title = FillText(Tr("Velmora 2006 vote audit {1}"), {date});
    o() += title;
    o() += "</title>\n<style>";
    o() += kStyle;
    o() += "</style>\n</head>\n<body>\n<h1>";
    o() += title;
    o() += "</h1>\n<p>";
    o() += Tr(
        "Every post of the counted threads with its verdict. Use your browser's find (Ctrl+F) to "
        "look for your code. Whether a code is genuine cannot be known; the count takes every code "
        "at its word.");
    o() += "</p>\n";
  }

  // Only the value is escaped. The label and the id go in as they are, so they must be fit for
  // HTML already. The id is not translated, which keeps a value findable in either language.
  void Row(std::string_view label, std::string_view utf8, std::string_view id) {
    o() += "<tr><th>";
    o() += label;
    o() += "</th><td id=\"";
    o() += id;
    o() += "\">";
    Plain(utf8);
    o() += "</td></tr>\n";
  }

  void Settings() {
    const CounterOptions& options = r_.options;
    const std::string date = ContestDateText(options);
    std::string list;
    // The first reason that fits is shown, so the order matters: a list for another day is
    // reported as such even when the list is also switched off. The group count appears only when
    // none of the three obstacles applies.
    if (!options.nameListLoaded) {
      list = Tr("not found");
    } else if (options.nameListMonth != options.month || options.nameListDay != options.day) {
      list = Tr("found for another day: not applied");
    } else if (!options.useNameList) {
      list = Tr("found, not applied (switched off)");
    } else {
      list = FillText(Tr("found and applied: {1} groups"), {std::to_string(options.groups.size())});
    }
    o() += "<h2>";
    o() += Tr("Settings");
    o() += "</h2>\n<table id=\"settings\">\n";
    Row(Tr("Contest date"), date, "setting-date");
    Row(Tr("Names per vote"), std::to_string(options.maxNamesPerVote), "setting-max-names");
    Row(Tr("Day's name list"), list, "setting-name-list");
    Row(Tr("Board"), r_.boardAddress, "setting-board");
    Row(Tr("Cache loaded"), FormatTime(r_.cache.loadTime), "setting-cache-loaded");
    Row(Tr("Counted"), FormatTime(r_.result.tallyTime), "setting-counted");
    o() += "</table>\n";
  }

  // Like Row, but for a number: the cell gets the classes n, which aligns it to the right, and
  // counter. The value needs no escaping.
  void Counter(std::string_view label, std::string_view id, int32_t value) {
    o() += "<tr><th>";
    o() += label;
    o() += "</th><td class=\"n counter\" id=\"";
    o() += id;
    o() += "\">";
    o() += std::to_string(value);
    o() += "</td></tr>\n";
  }

  void Counters() {
    const TallyResult& t = r_.result;
    o() += "<h2>";
    o() += Tr("Counters");
    o() += "</h2>\n<table id=\"counters\">\n";
    Counter(Tr("Total votes"), "totalVotes", t.totalVotes);
    Counter(Tr("Votes with invalid time"), "invalidTimeVotes", t.invalidTimeVotes);
    Counter(Tr("Votes with repeated code"), "repeatedCodeVotes", t.repeatedCodeVotes);
    Counter(Tr("Votes with too many names"), "tooManyNamesVotes", t.tooManyNamesVotes);
    Counter(Tr("Valid votes"), "validVotes", t.validVotes);
    o() += "</table>\n";
  }

  // Minutes since 01:00 of a post inside the voting window.
  static int MinuteOf(const SYSTEMTIME& t) {
    // Seconds are dropped, so 13:30:59 gives 12 * 60 + 30 = 750. The result indexes a vector of
    // kWindowMinutes entries, and the clamp keeps it between 0 and the last entry whatever the
    // time holds.
    return std::clamp((t.wHour - kVotingWindowOpenHour) * 60 + t.wMinute, 0, kWindowMinutes - 1);
  }

  // One pass over the verdicts collects votes per minute for the leading names, then the frame,
  // the lines and the legend are drawn from them. The index i ties a name to its counts, its
  // colour and its legend entry, so the three loops must keep the same order.
  void Chart() {
    const size_t shown = std::min(kChartNames, tables_.names.size());
    std::unordered_map<std::string_view, size_t> series;
    // The keys are views of the names in tables_, which outlives this map.
    for (size_t i = 0; i < shown; ++i) series.emplace(tables_.names[i].name, i);
    std::vector<std::vector<int32_t>> perMinute(shown, std::vector<int32_t>(kWindowMinutes, 0));
    const std::vector<PostVerdict>& all = r_.audit.Posts();
    for (size_t i = 0; i < all.size(); ++i) {
      // The verdicts lead to posts scattered over memory, so two later posts are requested in
      // advance, a far one and then a near one. The bounds checks keep the look-ahead inside the
      // list. These are hints: without them the counts are the same.
      if (i + kPrefetchFar < all.size()) {
        const PostVerdict& ahead = all[i + kPrefetchFar];
        PrefetchPostFar(r_.cache.threads[ahead.thread].posts[ahead.post]);
      }
      if (i + kPrefetchNear < all.size()) {
        const PostVerdict& ahead = all[i + kPrefetchNear];
        PrefetchPostNear(r_.cache.threads[ahead.thread].posts[ahead.post]);
      }
      const PostVerdict& v = all[i];
      if (v.verdict != VoteVerdict::kValid) continue;
      const PostRecord& post = r_.cache.threads[v.thread].posts[v.post];
      for (const std::string_view name : post.names) {
        const auto found = series.find(name);
        // A name outside the leading ones has no entry and is passed over. Only valid posts get
        // this far, so rejected votes never raise a line.
        if (found != series.end()) ++perMinute[found->second][MinuteOf(post.postTime)];
      }
    }
    // The first name sets the height of the scale, which relies on tables_.names starting with the
    // one that has the most votes. At least 1 is used because Y divides by it, and with no names
    // at all names[0] is not touched.
    const int32_t top = shown ? std::max<int32_t>(tables_.names[0].votes, 1) : 1;
    o() += "<h2>";
    o() += Tr("Valid votes of the leading names through the day");
    o() += "</h2>\n";
    char text[160];
    // The margins make the picture 50 + 880 + 20 = 950 wide and 10 + 320 + 30 = 360 high, which
    // leaves room for the hour labels below the frame and for half of the last one to its right.
    std::snprintf(text, sizeof text,
                  "<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" "
                  "height=\"%d\" role=\"img\" aria-label=\"",
                  kChartLeft + kChartWidth + 20, kChartTop + kChartHeight + 30);
    o() += text;
    // Translated words are appended outside snprintf, so their length cannot outgrow the fixed
    // buffer.
    o() += Tr("Cumulative valid votes");
    o() += "\">\n";
    Axes(top);
    for (size_t i = 0; i < shown; ++i) Series(i, perMinute[i], top);
    o() += "</svg>\n<ul id=\"chart-legend\">\n";
    for (size_t i = 0; i < shown; ++i) {
      o() += "<li><span style=\"background:";
      o() += kColours[i];
      o() += "\"></span>";
      Sjis(tables_.names[i].name);
      o() += " (" + std::to_string(tables_.names[i].votes) + ")</li>\n";
    }
    o() += "</ul>\n";
  }

  // Minute 0 falls on the left edge at 50 and the last minute on the right edge at 50 + 880 = 930.
  // Dividing by one less than the number of steps is what makes the last one reach the edge. The
  // cast comes first to keep the fraction.
  static double X(int minute) {
    return kChartLeft + static_cast<double>(minute) * kChartWidth / (kWindowMinutes - 1);
  }
  // SVG counts y downwards, so votes are subtracted from the lower edge at 330. With top 40, 10
  // votes give 330 - 80 = 250 and 40 votes give 10, the upper edge. The top must not be 0.
  static double Y(int32_t votes, int32_t top) {
    return kChartTop + kChartHeight - static_cast<double>(votes) * kChartHeight / top;
  }

  void Axes(int32_t top) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" "
                  "stroke=\"#999\"/>\n",
                  kChartLeft, kChartTop, kChartWidth, kChartHeight);
    o() += text;
    // Steps of two hours from 01:00 meet both ends of the window: hour 1 is minute 0 and hour 23
    // is minute 22 * 60 = 1320.
    for (int hour = 1; hour <= 23; hour += 2) {
      std::snprintf(text, sizeof text,
                    "<text x=\"%.1f\" y=\"%d\" font-size=\"11\" text-anchor=\"middle\">%02d:00"
                    "</text>\n",
                    X((hour - 1) * 60), kChartTop + kChartHeight + 16, hour);
      o() += text;
    }
    // The labels are anchored at their end, 4 units left of the frame, so numbers of different
    // length line up on the right. SVG places text by its baseline, hence the 10 units added to
    // bring the upper label below the frame's top line.
    std::snprintf(text, sizeof text,
                  "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"end\">%d</text>\n"
                  "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"end\">0</text>\n",
                  kChartLeft - 4, kChartTop + 10, static_cast<int>(top), kChartLeft - 4,
                  kChartTop + kChartHeight);
    o() += text;
  }

  // A step line: the running total, with a point wherever it changes.
  void Series(size_t index, const std::vector<int32_t>& perMinute, int32_t top) {
    o() += "<polyline class=\"series\" fill=\"none\" stroke-width=\"2\" stroke=\"";
    o() += kColours[index];
    o() += "\" data-name=\"";
    Sjis(tables_.names[index].name);
    o() += "\" data-votes=\"" + std::to_string(tables_.names[index].votes) + "\" points=\"";
    char point[48];
    int32_t total = 0;
    std::snprintf(point, sizeof point, "%.1f,%.1f", X(0), Y(0, top));
    o() += point;
    for (int minute = 0; minute < kWindowMinutes; ++minute) {
      // A minute without votes adds no point. Otherwise two points share one x, the old total and
      // then the new one, which draws an upright step: with top 30, 3 first votes at minute 10 go
      // from y 330.0 to 298.0 at the same x.
      if (perMinute[minute] == 0) continue;
      std::snprintf(point, sizeof point, " %.1f,%.1f", X(minute), Y(total, top));
      o() += point;
      total += perMinute[minute];
      std::snprintf(point, sizeof point, " %.1f,%.1f", X(minute), Y(total, top));
      o() += point;
    }
    // Carries the last total on to the right edge, so that a line whose votes end early does not
    // stop short. A name without counted minutes becomes a flat line from edge to edge.
    std::snprintf(point, sizeof point, " %.1f,%.1f", X(kWindowMinutes - 1), Y(total, top));
    o() += point;
    o() += "\"><title>";
    Sjis(tables_.names[index].name);
    // This total is summed from the posts, while data-votes above is taken from the rank table.
    o() += ": " + std::to_string(total) + "</title></polyline>\n";
  }

  // ------------------------------------------------------------ patterns

  void Patterns(const VoteReview& review) {
    o() += "<h2 id=\"patterns\">";
    o() += Tr("Patterns worth a second look");
    o() += "</h2>\n<p class=\"calm\">";
    o() += FillText(
        Tr("Every vote counted above is valid by the contest's rules, and the official count "
           "stands. This section points at valid votes whose posts look alike in ways worth a "
           "second look: one board ID or trip on several codes, a burst of one name, many copies "
           "of a rare ballot, names voted together far more often than their shares of the day "
           "give, a ballot at steady intervals, codes of one shape. A pattern is not proof: people "
           "who share a network, a broadcast moment or a phone passed around make honest votes "
           "look alike. The cleaned count only shows what leaving out the clusters at {1} would "
           "change; clusters the organisers reviewed and found innocent are never left out."),
        {review.cleanLevel == ReviewLevel::kHigh ? Tr("high") : Tr("suspicious and high")});
    o() += "</p>\n";
    // Comes before the check for an empty list below, so the comparison of the two counts is on
    // the page even when there are no clusters.
    Cleaned(review);
    // Indexed by the value of ReviewLevel, so the levels must stay within 0 to 2; a further level
    // needs a larger array.
    size_t atLevel[3] = {0, 0, 0};
    for (const ReviewCluster& c : review.clusters) ++atLevel[static_cast<size_t>(c.level)];
    if (review.clusters.empty()) {
      o() += "<p id=\"patterns-none\">";
      o() += Tr("No pattern reaches the watch level.");
      o() += "</p>\n";
      return;
    }
    // The strongest level comes first, and inside a level the review's own order is kept. Both
    // headings are written even when their count is 0. The watch level follows apart, inside an
    // element that the browser shows closed.
    for (const ReviewLevel at : {ReviewLevel::kHigh, ReviewLevel::kSuspicious}) {
      o() += "<h3 id=\"clusters-";
      o() += ReviewLevelName(at);
      o() += "\">";
      o() += FillText(Tr("Clusters at {1} ({2})"),
                      {LevelText(at), std::to_string(atLevel[static_cast<size_t>(at)])});
      o() += "</h3>\n";
      for (const ReviewCluster& c : review.clusters) {
        if (c.level == at) ClusterSection(c);
      }
    }
    o() += "<details id=\"clusters-watch\"><summary>";
    o() += FillText(Tr("Clusters at {1} ({2}): weak patterns, folded away"),
                    {LevelText(ReviewLevel::kWatch),
                     std::to_string(atLevel[static_cast<size_t>(ReviewLevel::kWatch)])});
    o() += "</summary>\n";
    for (const ReviewCluster& c : review.clusters) {
      if (c.level == ReviewLevel::kWatch) ClusterSection(c);
    }
    o() += "</details>\n";
  }

  // A marked text as HTML: the text escaped, then its markers filled with
  // values that are HTML already.
  static std::string Html(const char* text, std::initializer_list<std::string_view> values = {}) {
    std::string escaped;
    // Escaping has to come before filling: the values may carry tags, such as the code elements of
    // ClusterKeys, which would otherwise show as text. The markers pass through escaping
    // unchanged, so FillText still finds them.
    AppendHtmlEscaped(escaped, text);
    return FillText(escaped, values);
  }
  // A name or title (Shift_JIS) as HTML, converted afresh: the impacts that
  // hold these texts go before the writer does, so they may not key its cache.
  std::string SjisHtml(std::string_view sjis) {
    std::string html;
    AppendHtmlEscaped(html, utf8_.Convert(sjis));
    return html;
  }
  // A signal's evidence as HTML in the page's language: each of our forms
  // translated, each value (names from the board) converted to UTF-8.
  std::string EvidenceHtml(const review::EvidenceText& evidence) {
    // The first function handles our own forms, which are translated and then escaped; the second
    // handles the board's data, which must be converted but never translated.
    return review::ShownText(
        evidence,
        [](const char* form) {
          std::string html;
          AppendHtmlEscaped(html, Tr(form));
          return html;
        },
        [this](std::string_view data) { return SjisHtml(data); });
  }
  // Table t's title as HTML: a group's own title, or our heading for the
  // names no group lists (always the last table), in the page's language.
  std::string TableTitleHtml(const ReviewImpact& impact, size_t t) {
    // When the ranklist has a single table, that table is also the last one, so index 0 gets this
    // heading.
    if (t + 1 == impact.tableTitles.size()) return Html(Tr("Names not in any of the above groups"));
    return SjisHtml(impact.tableTitles[t]);
  }
  // The parts joined by pair ("{1}, {2}"), first to last.
  static std::string Joined(const std::vector<std::string>& parts, const char* pair) {
    // Folds from the left: A, B and C become A, B first, and that text is then the first value
    // beside C. The parts must be HTML already. Because they go in as values, a marker that
    // happens to stand in a name is not filled. No parts give an empty text, and one part stays as
    // it is.
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i)
      joined = i ? Html(pair, {joined, parts[i]}) : parts[i];
    return joined;
  }
  static std::string VotesHtml(int32_t votes) {
    // Only the number 1 has a text of its own; 0 takes the form with the marker.
    return votes == 1 ? Html(Tr("1 vote")) : Html(Tr("{1} votes"), {std::to_string(votes)});
  }

  void Cleaned(const VoteReview& review) {
    const TallyResult& cleaned = review.cleaned.result;
    o() += std::string("<h3>") + Tr("Official and cleaned count") +
           "</h3>\n<table id=\"cleaned-counters\">\n<tr><th></th><th>" + Tr("Official") +
           "</th><th>" + Tr("Cleaned") + "</th></tr>\n<tr><th>" + Tr("Valid votes") +
           "</th><td class=\"n\" id=\"official-valid\">" + std::to_string(r_.result.validVotes) +
           "</td><td class=\"n\" id=\"cleaned-valid\">" + std::to_string(cleaned.validVotes) +
           "</td></tr>\n<tr><th>" + Tr("Votes left out") +
           "</th><td></td><td class=\"n\" id=\"removedVotes\">" +
           std::to_string(review.cleaned.removedVotes) + "</td></tr>\n</table>\n";
    // Sets the official rank tables beside the count without the removed votes. The lists in
    // impact hold indexes, into impact.names for names and into its tableTitles for tables, so
    // they make sense only together with this object.
    const ReviewImpact impact = CompareCounts(tables_, cleaned, r_.options);
    o() += "<ul id=\"impact\">\n<li id=\"impact-first\">";
    if (impact.leadChanges.empty()) {
      o() += Html(Tr("First place: stays in every table"));
    } else {
      o() += Html(Tr("First place would change:"));
      o() += "\n<ul>\n";
      for (const LeadChange& change : impact.leadChanges) {
        o() += "<li class=\"lead-change\">" + LeadChangeHtml(impact, change) + "</li>\n";
      }
      o() += "</ul>\n";
    }
    o() += "</li>\n<li id=\"impact-top-three\">";
    if (impact.topThreeChanging.empty()) {
      o() += Html(Tr("Top three: stay in every table"));
    } else {
      std::vector<std::string> titles;
      // The titles are made into HTML here because Joined and Html expect values that need no more
      // escaping.
      for (const size_t t : impact.topThreeChanging) titles.push_back(TableTitleHtml(impact, t));
      o() += Html(Tr("Top three: would change in {1}"), {Joined(titles, Tr("{1}, {2}"))});
    }
    o() += "</li>\n<li id=\"impact-names\">" +
           Html(Tr("Names whose votes or rank would change: {1}"),
                {std::to_string(impact.changed.size())}) +
           "</li>\n</ul>\n<table id=\"rank-changes\">\n<tr>";
    for (const char* heading : {Tr("Name"), Tr("Table"), Tr("Official votes"), Tr("Cleaned votes"),
                                Tr("Official rank"), Tr("Cleaned rank")}) {
      o() += "<th>" + Html(heading) + "</th>";
    }
    o() += "</tr>\n";
    // One row for each table where the name's votes or its rank there change.
    for (const size_t i : impact.changed) {
      const NameImpact& name = impact.names[i];
      for (const TableRank& rank : name.officialRanks) {
        const int32_t after = name.RankIn(rank.table);
        // A name whose votes changed gets a row for each table it officially stands in, even where
        // its rank held. A name whose votes did not change is listed only where others moved it up
        // or down.
        if (name.votes == name.officialVotes && after == rank.rank) continue;
        o() += "<tr><td>" + SjisHtml(name.name) + "</td><td>" + TableTitleHtml(impact, rank.table);
        o() += "</td><td class=\"n\">" + std::to_string(name.officialVotes) +
               "</td><td class=\"n\">" + std::to_string(name.votes) + "</td><td class=\"n\">" +
               std::to_string(rank.rank) + "</td><td class=\"n\">" +
               (after > 0 ? std::to_string(after) : std::string("-")) + "</td></tr>\n";
      }
    }
    o() += "</table>\n";
  }

  // "TABLE: from NAME (N votes) to NAME (M votes)"; names that share a first
  // place are joined by "and", in the ranklist's order.
  std::string LeadChangeHtml(const ReviewImpact& impact, const LeadChange& change) {
    // The order of the values is fixed: table, official leaders, cleaned leaders. The markers let
    // a translation place them differently.
    return Html(Tr("{1}: from {2} to {3}"),
                {TableTitleHtml(impact, change.table),
                 LeadNamesHtml(impact, change.official, /*cleaned=*/false),
                 LeadNamesHtml(impact, change.cleaned, /*cleaned=*/true)});
  }

  std::string LeadNamesHtml(const ReviewImpact& impact, const std::vector<size_t>& names,
                            bool cleaned) {
    // A table can be without a leader on one side of the comparison, and this keeps the sentence
    // whole.
    if (names.empty()) return Html(Tr("no one"));
    std::vector<std::string> parts;
    // The same names list can be asked for under either count; cleaned chooses which of the two
    // vote numbers stands beside each name.
    for (const size_t n : names) {
      const NameImpact& name = impact.names[n];
      parts.push_back(
          Html(Tr("{1} ({2})"),
               {SjisHtml(name.name), VotesHtml(cleaned ? name.votes : name.officialVotes)}));
    }
    return Joined(parts, Tr("{1} and {2}"));
  }

  // What leaving out a cluster's votes does to one name: its votes, and its
  // rank in each table where that changes (the table named only when the
  // ranklist has more than one).
  std::string NameChangeHtml(const ReviewImpact& impact, const NameImpact& name) {
    // The sentence starts with the votes and the loop adds a clause for each changed rank. A name
    // going from 12 to 9 votes and from rank 2 to 4 reads: from 12 to 9 votes, rank 2 to 4. If
    // only its rank moved, the first part says the votes are as before.
    std::string html =
        name.votes != name.officialVotes
            ? Html(Tr("{1}: from {2} to {3}"),
                   {SjisHtml(name.name), std::to_string(name.officialVotes), VotesHtml(name.votes)})
            : Html(Tr("{1}: {2} as before"), {SjisHtml(name.name), VotesHtml(name.votes)});
    const bool named = impact.tableTitles.size() > 1;
    for (const TableRank& rank : name.officialRanks) {
      const int32_t after = name.RankIn(rank.table);
      if (after == rank.rank) continue;
      const std::string before = std::to_string(rank.rank);
      const std::string title = named ? TableTitleHtml(impact, rank.table) : "";
      // A rank that is not positive means the name is no longer in that table, so the clause says
      // none instead of a number.
      if (after > 0) {
        html += named ? Html(Tr(", rank {1} to {2} in {3}"), {before, std::to_string(after), title})
                      : Html(Tr(", rank {1} to {2}"), {before, std::to_string(after)});
      } else {
        html += named ? Html(Tr(", rank {1} to none in {2}"), {before, title})
                      : Html(Tr(", rank {1} to none"), {before});
      }
    }
    return html;
  }

  // ClusterHeading opens the section element and the append here closes it, so the parts between
  // must leave their own elements closed. Spill comes after the closing tag, between two clusters.
  void ClusterSection(const ReviewCluster& c) {
    ClusterHeading(c);
    ClusterKeys(c);
    ClusterSignals(c);
    ClusterTimeline(c);
    ClusterImpact(c);
    o() += "</section>\n";
    buffer_.Spill();
  }

  // The cluster's section opens: its id, level, strength and size.
  void ClusterHeading(const ReviewCluster& c) {
    char strength[16];
    std::snprintf(strength, sizeof strength, "%.2f", c.strength);
    o() += "<section class=\"cluster\" id=\"cluster-";
    Plain(c.id);
    o() += "\" data-level=\"";
    o() += ReviewLevelName(c.level);
    // The page states the dismissal in an attribute here, independent of the language, and in
    // words in ClusterKeys.
    o() += c.dismissed ? "\" data-dismissed=\"true\">\n<h4>" : "\" data-dismissed=\"false\">\n<h4>";
    Plain(c.id);
    o() += " <small>";
    o() += FillText(Tr("{1}, strength {2}, {3} votes"),
                    {LevelText(c.level), strength, std::to_string(c.votes.size())});
    o() += "</small></h4>\n";
  }

  // The keys --dismiss takes for the cluster, and whether it was reviewed.
  void ClusterKeys(const ReviewCluster& c) {
    std::vector<std::string> keys;
    for (const std::string& key : c.keys) {
      // The key is escaped on its own and then wrapped, so the tags survive when Html puts the
      // joined keys into the sentence.
      std::string code = "<code>";
      AppendHtmlEscaped(code, key);
      keys.push_back(code + "</code>");
    }
    o() += "<p class=\"keys\">" +
           Html(c.keys.size() > 1 ? Tr("Keys (--dismiss takes any of them): {1}")
                                  : Tr("Key (for --dismiss): {1}"),
                {Joined(keys, Tr("{1}, {2}"))}) +
           "</p>\n";
    if (c.dismissed) {
      o() += "<p class=\"reviewed\">";
      o() +=
          Tr("Reviewed: the organisers looked at it and found it innocent; it is never left out of "
             "the cleaned count.");
      o() += "</p>\n";
    }
  }

  // Each signal of the cluster with its strength and evidence.
  void ClusterSignals(const ReviewCluster& c) {
    o() += "<ul class=\"signals\">\n";
    for (const ReviewSignal& signal : c.signals) {
      char strength[16];
      std::snprintf(strength, sizeof strength, "%.2f", signal.strength);
      // The attribute keeps the kind's own name, while the bold words beside it are translated.
      // Something that reads the page should go by the attribute.
      o() += "<li data-kind=\"";
      o() += SignalKindName(signal.kind);
      o() +=
          "\"><b>" + Html(SignalKindWords(signal.kind)) + "</b> (" + std::string(strength) + "): ";
      o() += EvidenceHtml(signal.words);
      o() += "</li>\n";
    }
    o() += "</ul>\n";
  }

  // The cluster's votes in time order: when, where, which code, names and ID.
  void ClusterTimeline(const ReviewCluster& c) {
    o() += std::string("<table class=\"timeline\">\n<tr><th>") + Tr("Time") + "</th><th>" +
           Tr("Thread/post") + "</th><th>" + Tr("Code") + "</th><th>" + Tr("Names") + "</th><th>" +
           Tr("Board ID") + "</th></tr>\n";
    // A cluster's votes are indexes into the audit's list of posts. The verdict found there gives
    // the thread and the post inside it, which is the way to the record itself.
    for (const uint32_t v : c.votes) {
      const PostVerdict& verdict = r_.audit.Posts()[v];
      const ThreadRecord& thread = r_.cache.threads[verdict.thread];
      const PostRecord& post = thread.posts[verdict.post];
      o() += "<tr><td>";
      AppendTime(o(), post.postTime);
      o() += "</td><td>";
      PostLink(verdict.thread, post.number);
      o() += "</td><td><code>";
      Sjis(post.code);
      o() += "</code></td><td>";
      NamesCell(post);
      o() += "</td><td>";
      // There may be no poster data for a post; its cell then stays empty, but the row keeps its
      // five columns.
      if (const PosterFeatures* poster = thread.PosterOf(verdict.post)) Plain(poster->BoardId());
      o() += "</td></tr>\n";
    }
    o() += "</table>\n";
  }

  // What leaving the cluster's votes out would change.
  void ClusterImpact(const ReviewCluster& c) {
    o() += "<p class=\"cluster-impact\">";
    const std::vector<std::string_view> own = NamesOfVotes(c.votes, r_.cache, r_.audit);
    // Measures this cluster alone against the official count, whether or not it was dismissed. The
    // cleaned count at the top leaves out several clusters at once, so the changes told here need
    // not add up to the ones there.
    const ReviewImpact impact = CompareCounts(
        tables_, WithoutVotes(r_.result, c.votes, r_.cache, r_.audit), r_.options, own);
    if (impact.changed.empty()) {
      o() += Html(Tr("Without these votes no name would change its votes or rank."));
    } else {
      // The clauses are separated by semicolons because each may contain commas of its own from
      // the rank changes.
      std::vector<std::string> changes;
      for (const size_t i : impact.changed)
        changes.push_back(NameChangeHtml(impact, impact.names[i]));
      o() += Html(Tr("Without these votes: {1}."), {Joined(changes, Tr("{1}; {2}"))});
    }
    // LeadChangeHtml begins with the table's title, so the sentence reads as first place of that
    // table: from the old leaders to the new ones.
    for (const LeadChange& change : impact.leadChanges) {
      o() += ' ';
      o() += Html(Tr("First place of {1}."), {LeadChangeHtml(impact, change)});
    }
    o() += "</p>\n";
  }

  // The post's address on the board: its thread's address and its number.
  void PostLink(uint32_t thread, int32_t number) {
    o() += "<a href=\"";
    o() += threadUrls_[thread];
    // Without a positive number the link leads to the thread as a whole.
    if (number > 0) AppendNumber(o(), number);
    o() += "\">";
    // The visible text counts threads from 1, so post 12 of the thread at index 0 reads 1/12. The
    // Threads table at the end of the page uses the same numbers.
    AppendNumber(o(), thread + 1);
    o() += '/';
    AppendNumber(o(), number);
    o() += "</a>";
  }

  // The names a post carries, one a line.
  void NamesCell(const PostRecord& post) {
    // Empty before the first name and a line break from then on, so no break is left over at the
    // end. Repeated may be used because these names belong to the report's cache, which outlives
    // the writer.
    const char* separator = "";
    for (const std::string_view name : post.names) {
      o() += separator;
      Repeated(name);
      separator = "<br>";
    }
  }

  // Leaves the row open inside its fifth cell. The caller has to write the reason there and then
  // close both the cell and the row.
  void PostCells(uint32_t thread, const PostRecord& post) {
    o() += "<tr><td>";
    PostLink(thread, post.number);
    o() += "</td><td><code>";
    Sjis(post.code);
    o() += "</code></td><td>";
    AppendTime(o(), post.postTime);
    o() += "</td><td>";
    NamesCell(post);
    o() += "</td><td>";
  }

  // Returns UTF-8 text that is not escaped yet, as the group title in it comes from the name list;
  // the caller passes it through Plain. An empty text means there is nothing to say here.
  std::string Why(const PostVerdict& v) {
    switch (v.verdict) {
      case VoteVerdict::kRepeatedCode:
        return "";  // written with a link by the caller
      case VoteVerdict::kInvalidTime:
        switch (v.timeFault) {
          case TimeFault::kBeforeWindow:
            return Tr("posted before 01:00:00");
          case TimeFault::kAfterWindow:
            return Tr("posted after 23:00:59");
          case TimeFault::kOtherDay:
            return Tr("posted on another day");
          case TimeFault::kUnconvertible:
          case TimeFault::kNone:
            return Tr("its time cannot be converted: taken as outside the voting window");
        }
        return "";
      case VoteVerdict::kTooManyNames:
        // kOverTotal marks a post with too many names in all. Any other value is used as an index
        // into the groups, so the check must come before the title is read.
        if (v.overGroup == kOverTotal) {
          return FillText(Tr("more than {1} names"), {std::to_string(r_.options.maxNamesPerVote)});
        }
        return FillText(Tr("more than {1} names of group {2}"),
                        {std::to_string(r_.options.maxNamesPerVote),
                         utf8_.Convert(r_.options.groups[static_cast<size_t>(v.overGroup)].title)});
      default:
        return "";
    }
  }

  // Opens a table whose five columns match the cells of PostCells and the reason its caller adds;
  // a change to one needs a change to the other. The caller closes the table.
  void TableHead(std::string_view id, std::string_view heading, size_t rows) {
    o() += "<h3>";
    o() += FillText(Tr("{1} ({2})"), {heading, std::to_string(rows)});
    o() += "</h3>\n<table id=\"";
    o() += id;
    o() += std::string("\">\n<tr><th>") + Tr("Thread/post") + "</th><th>" + Tr("Code") +
           "</th><th>" + Tr("Time") + "</th><th>" + Tr("Names") + "</th><th>" + Tr("Why") +
           "</th></tr>\n";
  }

  void Rejected() {
    o() += "<h2>";
    o() += Tr("Rejected votes");
    o() += "</h2>\n";
    const std::pair<VoteVerdict, const char*> kinds[] = {
        {VoteVerdict::kRepeatedCode, Tr("Repeated code")},
        {VoteVerdict::kInvalidTime, Tr("Outside the voting window")},
        {VoteVerdict::kTooManyNames, Tr("Too many names")},
    };
    const std::vector<ThreadRecord>& threads = r_.cache.threads;
    for (const auto& [verdict, heading] : kinds) {
      // The heading shows the number of rows before the rows are written, so the verdicts are
      // counted in a pass of their own.
      const size_t rows = static_cast<size_t>(
          std::count_if(r_.audit.Posts().begin(), r_.audit.Posts().end(),
                        [wanted = verdict](const PostVerdict& v) { return v.verdict == wanted; }));
      TableHead("rejected-" + std::string(VerdictName(verdict)), heading, rows);
      for (const PostVerdict& v : r_.audit.Posts()) {
        if (v.verdict != verdict) continue;
        PostCells(v.thread, threads[v.thread].posts[v.post]);
        // The check for kNoPost must come before the indexes of the first use are followed. A
        // repeated code without a known first use gets an empty reason from Why.
        if (verdict == VoteVerdict::kRepeatedCode && v.firstThread != kNoPost) {
          o() += Tr("used first in ");
          PostLink(v.firstThread, threads[v.firstThread].posts[v.firstPost].number);
        } else {
          Plain(Why(v));
        }
        o() += "</td></tr>\n";
        buffer_.Spill();
      }
      o() += "</table>\n";
    }
    size_t skipped = 0;
    for (size_t i = 0; i < threads.size(); ++i) {
      // The audit's threads and the cache's threads share one index. Rows for a skipped thread are
      // taken from the cache by the status of the thread, not from the verdicts on single posts.
      if (r_.audit.Threads()[i].status != ThreadStatus::kCounted)
        skipped += threads[i].posts.size();
    }
    TableHead("rejected-thread-skipped", Tr("Not counted: the whole thread was skipped"), skipped);
    for (size_t i = 0; i < threads.size(); ++i) {
      const ThreadStatus status = r_.audit.Threads()[i].status;
      if (status == ThreadStatus::kCounted) continue;
      for (const PostRecord& post : threads[i].posts) {
        PostCells(static_cast<uint32_t>(i), post);
        Plain(status == ThreadStatus::kNotLoaded ? Tr("thread not loaded")
                                                 : Tr("thread's last post before 01:00:00"));
        o() += "</td></tr>\n";
        buffer_.Spill();
      }
    }
    o() += "</table>\n";
  }

  void ValidCodes() {
    o() += "<h2>" + FillText(Tr("Valid votes ({1})"), {std::to_string(r_.result.validVotes)}) +
           "</h2>\n<table id=\"valid-votes\">\n<tr><th>" + Tr("Thread/post") + "</th><th>" +
           Tr("Code") + "</th><th>" + Tr("Time") + "</th></tr>\n";
    const std::vector<PostVerdict>& all = r_.audit.Posts();
    for (size_t i = 0; i < all.size(); ++i) {
      if (i + kPrefetchFar < all.size()) {
        const PostVerdict& ahead = all[i + kPrefetchFar];
        // This table shows no names, so only the characters of the code are requested in advance,
        // unlike in Chart.
        __builtin_prefetch(r_.cache.threads[ahead.thread].posts[ahead.post].code.data());
      }
      const PostVerdict& v = all[i];
      if (v.verdict != VoteVerdict::kValid) continue;
      const PostRecord& post = r_.cache.threads[v.thread].posts[v.post];
      o() += "<tr><td>";
      PostLink(v.thread, post.number);
      o() += "</td><td><code>";
      Sjis(post.code);
      o() += "</code></td><td>";
      AppendTime(o(), post.postTime);
      o() += "</td></tr>\n";
      buffer_.Spill();
    }
    o() += "</table>\n";
  }

  // The thread is a signed number so that a negative one can stand for the day's name list, which
  // has no post to link to. Any other value is an index into the cache's threads.
  void NearMissRow(long long thread, const NearMiss& miss) {
    o() += "<tr><td>";
    if (thread < 0) {
      o() += Tr("name list");
    } else {
      PostLink(static_cast<uint32_t>(thread), miss.postNumber);
    }
    o() += "</td><td>";
    o() += NearMissKindName(miss.kind);
    o() += "</td><td>";
    Plain(Tr(NearMissExplanation(miss.kind).data()));  // a zero-terminated literal
    o() += "</td><td><code>";
    Sjis(miss.excerpt);
    o() += "</code></td></tr>\n";
  }

  void NearMisses() {
    const std::vector<NearMiss> listed = UnmatchableListNames(r_.options);
    // The heading counts the rows that follow, those from the name list included. Near misses that
    // a thread left out of its record are summed apart and told in a sentence only when there are
    // some.
    size_t count = listed.size();
    long long omitted = 0;
    for (const ThreadRecord& thread : r_.cache.threads) {
      count += thread.nearMisses.size();
      omitted += thread.nearMissesOmitted;
    }
    o() += "<h2>" + FillText(Tr("Near misses ({1})"), {std::to_string(count)}) + "</h2>\n<p>" +
           Tr("Writing that looks like a vote but was not read as one.");
    if (omitted > 0) {
      o() += FillText(Tr(" {1} more near misses are not listed."), {std::to_string(omitted)});
    }
    o() += std::string("</p>\n<table id=\"near-misses\">\n<tr><th>") + Tr("Thread/post") +
           "</th><th>" + Tr("Kind") + "</th><th>" + Tr("Why") + "</th><th>" + Tr("Text") +
           "</th></tr>\n";
    for (const NearMiss& miss : listed) NearMissRow(-1, miss);
    for (size_t i = 0; i < r_.cache.threads.size(); ++i) {
      for (const NearMiss& miss : r_.cache.threads[i].nearMisses) {
        NearMissRow(static_cast<long long>(i), miss);
      }
      buffer_.Spill();
    }
    o() += "</table>\n";
  }

  void Threads() {
    o() += std::string("<h2>") + Tr("Threads") +
           "</h2>\n<table id=\"threads\">\n<tr><th>#</th><th>" + Tr("Address") + "</th><th>" +
           Tr("Loaded") + "</th><th>" + Tr("Posts") + "</th><th>" + Tr("First post") + "</th><th>" +
           Tr("Last post") + "</th><th>" + Tr("Counted") + "</th></tr>\n";
    for (size_t i = 0; i < r_.cache.threads.size(); ++i) {
      const ThreadRecord& thread = r_.cache.threads[i];
      const ThreadVerdict& verdict = r_.audit.Threads()[i];
      o() += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td><a href=\"";
      // The address is shown and linked as it was recorded, without the slash that threadUrls_ may
      // have added.
      Sjis(thread.url);
      o() += "\">";
      Sjis(thread.url);
      o() += "</a></td><td>";
      o() += thread.loaded ? Tr("yes") : Tr("no");
      o() += "</td><td class=\"n\">" + std::to_string(thread.posts.size()) + "</td><td>";
      // A thread without posts leaves both time cells empty; front and back must not be called on
      // an empty list.
      if (!thread.posts.empty()) o() += FormatTime(thread.posts.front().postTime);
      o() += "</td><td>";
      if (!thread.posts.empty()) o() += FormatTime(thread.posts.back().postTime);
      o() += "</td><td>";
      switch (verdict.status) {
        case ThreadStatus::kCounted:
          // countOrder starts at 0, so the thread counted first is shown as 1.
          o() += FillText(Tr("counted, {1}. in order"), {std::to_string(verdict.countOrder + 1)});
          break;
        case ThreadStatus::kNotLoaded:
          o() += Tr("skipped: not loaded");
          break;
        case ThreadStatus::kNoPosts:
          o() += Tr("skipped: no vote posts");
          break;
        case ThreadStatus::kBeforeWindow:
          o() += Tr("skipped: last post before 01:00:00");
          break;
      }
      o() += "</td></tr>\n";
    }
    o() += "</table>\n";
  }

  StreamBuffer buffer_;
  const CountReport& r_;
  // Built once from the official result. The chart and each comparison with a reduced count read
  // the same tables, so they cannot disagree about the official ranks.
  const RankTables tables_;
  SjisToUtf8 utf8_;
  SjisToUtf8Cache names_;
  std::string scratch_;
  std::vector<std::string> threadUrls_;  // escaped UTF-8, ending in "/"
};

}  // namespace

bool WriteAuditPage(std::FILE* out, const CountReport& report) {
  // Success needs three things in this order: the writer's own flush, the flush of the C stream,
  // which may be the first to meet a full disk, and no earlier error on the stream. The stream
  // stays open for the caller to close.
  AuditWriter writer(out, report);
  return writer.Write() && std::fflush(out) == 0 && !std::ferror(out);
}
