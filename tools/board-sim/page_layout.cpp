/*
 * Turns a generated day into its HTML pages: the thread index, whole threads, single posts and the
 * name list. The index and thread pages share one cut-off time, and both take their extent from
 * VisiblePostCount, so the count in an index line matches the posts its page shows. Model texts go
 * in unescaped because they already are page bytes.
 */
#include "tools/board-sim/page_layout.h"

#include <cstdio>

#include "tools/board-sim/board_order.h"
#include "tools/board-sim/sjis_text.h"

namespace boardsim {

namespace {

constexpr const char* kHtmlHead =
    "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n";

// The printed date and weekday come from the converted time, not from base, so a post of the
// evening before carries its own date.
std::string DateTimeText(CivilDate base, DayTime t, bool withSeconds) {
  const CivilTime c = ToCivil(base, t);
  char date[16];
  char time[16];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", c.date.year, c.date.month, c.date.day);
  if (withSeconds) {
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  } else {
    std::snprintf(time, sizeof time, "%02d:%02d", c.hour, c.minute);
  }
  return std::string(date) + "(" + std::string(sjis::DayMark(c.weekday)) + ") " + time;
}

}  // namespace

// The year plays no part: month 8, day 5 gives "/a06/p0805.html".
std::string NameListPath(CivilDate date) {
  char path[32];
  std::snprintf(path, sizeof path, "/a06/p%02d%02d.html", date.month, date.day);
  return path;
}

// postCount comes from the caller because thread.posts also holds posts that are not visible yet.
std::string IndexLine(size_t number, const SimThread& thread, size_t postCount) {
  return "<a href=\"" + thread.key + "/l50\">" + std::to_string(number) + ": " + thread.title +
         " (" + std::to_string(postCount) + ")</a>" + thread.afterLink + "<br>";
}

std::string RenderIndex(const SimDay& day, DayTime visibleUntil) {
  std::string page = kHtmlHead;
  page += "<title>Velmora vote board - thread list</title>\n</head>\n<body>\n";
  page += "<a href=\"../index.html\">Board top</a> <a href=\"kako/\">Old logs</a><br>\n<small>\n";
  size_t number = 1;
  for (const size_t t : IndexOrder(day, visibleUntil)) {
    const SimThread& thread = day.threads[t];
    page += IndexLine(number++, thread, VisiblePostCount(thread, visibleUntil)) + "\n";
  }
  page += "</small>\n<hr>\n</body>\n</html>\n";
  return page;
}

std::string PostLine(CivilDate date, size_t number, const SimPost& post) {
  // The full-width colons around the name delimit it, which is why a poster's text must never hold
  // one.
  const std::string name =
      post.mail.empty() ? "<font color=green><b>" + post.poster + "</b></font>"
                        : "<a href=\"mailto:" + post.mail + "\"><b>" + post.poster + "</b></a>";
  return "<dt>" + std::to_string(number) + " " + std::string(sjis::kFullWidthColon) + name +
         std::string(sjis::kFullWidthColon) +
         DateTimeText(date, post.time, !post.stampWithoutSeconds) + " ID:" + post.posterId +
         "<dd> " + post.body + " <br><br>";
}

namespace {

// A thread page around the posts first .. end - 1 (indexes in thread.posts).
std::string ThreadPageOf(const SimDay& day, const SimThread& thread, size_t first, size_t end) {
  std::string page = kHtmlHead;
  page += "<title>" + thread.title + "</title>\n</head>\n";
  page += "<body bgcolor=#EFEFEF text=black link=blue alink=red vlink=#660099>\n";
  page +=
      "<a href=\"/vote/\">Back to the board</a> <a href=\"./\">All</a> "
      "<a href=\"./l50\">Last 50</a><hr>\n";
  page += "<font size=-1>Vote with [[code]] and &lt;&lt;name" + std::string(sjis::kFullWidthAt) +
          "work&gt;&gt;, 01:00 - 23:00</font>\n";
  page += "<font color=red size=+1>" + thread.title + "</font>\n<dl>\n";
  // p counts from 0 and the page from 1. A single-post page therefore keeps the post's number
  // within its thread.
  for (size_t p = first; p < end; ++p) page += PostLine(day.date, p + 1, thread.posts[p]) + "\n";
  page +=
      "</dl>\n<hr>\n<form method=POST action=\"../test/bbs.cgi\">"
      "<input type=submit value=\"Write\"></form>\n</body>\n</html>\n";
  return page;
}

}  // namespace

std::string RenderThreadPage(const SimDay& day, const SimThread& thread, DayTime visibleUntil) {
  return ThreadPageOf(day, thread, 0, VisiblePostCount(thread, visibleUntil));
}

std::string RenderPostPage(const SimDay& day, const SimThread& thread, size_t number,
                           DayTime visibleUntil) {
  // Zero must be refused before number - 1 wraps around. With 12 visible posts, 12 renders the
  // range 11 to 12, and 13 yields an empty string.
  if (number < 1 || number > VisiblePostCount(thread, visibleUntil)) return "";
  return ThreadPageOf(day, thread, number - 1, number);
}

std::string RenderNameList(const SimDay& day) {
  const std::string at(sjis::kFullWidthAt);
  std::string page = kHtmlHead;
  page += "<title>Velmora2006 " + FormatDate(day.date) + "</title>\n</head>\n<body>\n";
  page += "<h2>Velmora2006 " + FormatDate(day.date) + "</h2>\n";
  page += "<b>Entrants of the day</b><br>\n";
  page += "  &lt;&lt;name" + at + "work&gt;&gt; is how a vote names an entrant.<br>\n";
  for (const SimGroup& group : day.groups) {
    page += "<B>" + group.title + "</B><br>\n";
    for (const std::string& text : group.listTexts) page += "&lt;&lt;" + text + "&gt;&gt;<br>\n";
    page += "<br>\n";
  }
  // The notes heading has the same "<B>" form as a group title, but no names follow it.
  page += "<hr>\n<B>Notes</B><br>\nResults after 23:00.<br>\n</body>\n</html>\n";
  // Only this page gets CRLF line ends. The bytewise scan cannot split a character, since no
  // Shift_JIS trail byte equals '\n'. A text already holding "\r\n" would end up with two carriage
  // returns.
  std::string crlf;
  // Room for one added byte per 16: 1600 bytes reserve 1700, enough for 100 line breaks; with
  // more, the string just grows.
  crlf.reserve(page.size() + page.size() / 16);
  for (const char c : page) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

}  // namespace boardsim
