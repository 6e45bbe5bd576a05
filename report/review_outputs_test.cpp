// The review in the explaining outputs: the JSON's "review", the CSV's
// cleaned rows, the review CSV and the audit page's section, for hand-made
// days with one person voting on several codes; the section's ranks as the
// ranklist's own; and the official parts of each output unchanged by it.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "report/audit_page.h"
#include "report/result_csv.h"
#include "report/result_json.h"
#include "report/review_csv.h"
#include "report/review_impact.h"
#include "tests/support/csv_text.h"
#include "tests/support/review_test_day.h"
#include "tests/support/written_output.h"

namespace {

using review_test::Day;

// A day where one board ID votes twenty times for name 13, which no one else
// votes for: it stands first in the official count only.
Day CheatedDay() {
  Day day;
  day.Background(120, 12);
  // The votes are 90 seconds apart, from 10:00:00 to 10:28:30, all with one ID and one name.
  for (int i = 0; i < 20; ++i) day.Add({10 * 3600 + 90 * i, "Cheat0001", {13}, "", ""});
  return day;
}

// Counts and reviews the cheated day anew for each test, so that a test only has to write outputs
// from r_. The settings are a parameter so that a derived fixture can review the same day
// differently.
class ReviewOutputsTest : public testing::Test {
 protected:
  explicit ReviewOutputsTest(const ReviewSettings& settings = {})
      : r_(review_test::Review(CheatedDay(), settings)) {}

  // Without the review the report gets a null pointer, which makes the writers give the plain
  // output that the tests compare against.
  CountReport Report(bool reviewed) const {
    return {r_.cache, r_.options,          r_.result,
            r_.audit, "http://board.test", reviewed ? &r_.review : nullptr};
  }

  review_test::Reviewed r_;
};

TEST_F(ReviewOutputsTest, JsonCarriesTheReviewAfterTheOfficialFields) {
  const std::string with =
      Written([&](std::FILE* out) { return WriteResultJson(out, Report(true)); });
  const std::string without =
      Written([&](std::FILE* out) { return WriteResultJson(out, Report(false)); });
  // The official document is the same up to the review.
  const size_t end = without.rfind("\n}\n");
  ASSERT_NE(end, std::string::npos);
  // The closing brace is left out of the comparison, since in the longer document the review comes
  // before it. Everything ahead of it must match byte for byte, not just as parsed values.
  EXPECT_EQ(with.substr(0, end), without.substr(0, end));
  EXPECT_FALSE(nlohmann::json::parse(without).contains("review"));

  const nlohmann::json doc = nlohmann::json::parse(with);
  const nlohmann::json& review = doc["review"];
  EXPECT_EQ(review["cleanLevel"], "high");
  const ReviewCluster* cheat = r_.Cluster("id-Cheat0001");
  ASSERT_NE(cheat, nullptr);
  const nlohmann::json* cluster = nullptr;
  for (const nlohmann::json& c : review["clusters"]) {
    // The loop variable has to be a reference: the pointer must lead into doc, which outlives the
    // loop, and not to a copy that ends with each pass.
    if (c["id"] == "id-Cheat0001") cluster = &c;
  }
  ASSERT_NE(cluster, nullptr) << review.dump(1);
  EXPECT_EQ((*cluster)["level"], "high");
  EXPECT_EQ((*cluster)["dismissed"], false);
  EXPECT_GE((*cluster)["strength"].get<double>(), 0.75);
  EXPECT_EQ((*cluster)["signals"][0]["kind"], "one-identity");
  EXPECT_NE((*cluster)["signals"][0]["evidence"].get<std::string>().find("Cheat0001"),
            std::string::npos);
  // Its posts as in verdicts: the thread's index and the page's post number.
  std::set<int> numbers;
  for (const nlohmann::json& post : (*cluster)["posts"]) {
    EXPECT_EQ(post["thread"], 0);
    numbers.insert(post["post"].get<int>());
  }
  // A verdict holds the index of its post in the thread, while the JSON gives the post's number,
  // so the indexes are translated first. Both sides are sets, so the order of the posts does not
  // matter.
  std::set<int> expected;
  for (const uint32_t v : cheat->votes) {
    const PostVerdict& verdict = r_.audit.Posts()[v];
    expected.insert(r_.cache.threads[0].posts[verdict.post].number);
  }
  EXPECT_EQ(numbers, expected);

  const nlohmann::json& cleaned = review["cleaned"];
  EXPECT_EQ(cleaned["removedVotes"], r_.review.cleaned.removedVotes);
  EXPECT_EQ(cleaned["validVotes"],
            doc["validVotes"].get<int>() - cleaned["removedVotes"].get<int>());
  // Taking out valid votes leaves these four as they were. In the cleaned count they therefore no
  // longer add up to totalVotes together with validVotes; the gap is removedVotes.
  for (const char* counter :
       {"totalVotes", "invalidTimeVotes", "repeatedCodeVotes", "tooManyNamesVotes"}) {
    EXPECT_EQ(cleaned[counter], doc[counter]) << counter;
  }
  // Every official name, in the cleaned order; the one the cheat lifted last,
  // with no votes and no rank left.
  ASSERT_EQ(cleaned["names"].size(), doc["names"].size());
  const nlohmann::json& lifted = cleaned["names"].back();
  EXPECT_EQ(lifted["name"], "<<name13\xEF\xBC\xA0work>>");
  EXPECT_EQ(lifted["votes"], 0);
  EXPECT_EQ(lifted["officialVotes"], 20);
  // Compared with an empty array, so a null or a missing field would fail here.
  EXPECT_EQ(lifted["ranks"], nlohmann::json::array());
  EXPECT_EQ(lifted["officialRanks"], nlohmann::json::parse(R"([{"table":0,"rank":1}])"));
  EXPECT_EQ(cleaned["names"][0]["ranks"], nlohmann::json::parse(R"([{"table":0,"rank":1}])"));
}

TEST_F(ReviewOutputsTest, CsvAddsCleanedRowsBesideTheRankRows) {
  const std::string with = Written(
      [&](std::FILE* out) { return WriteResultCsv(out, r_.result, r_.options, &r_.review); });
  const std::string without =
      Written([&](std::FILE* out) { return WriteResultCsv(out, r_.result, r_.options); });
  // The rank rows must come first and unchanged; what follows them is taken as the cleaned part
  // and checked alone.
  ASSERT_TRUE(with.starts_with(without));
  const std::string cleaned = with.substr(without.size());
  const TallyResult& result = r_.review.cleaned.result;
  // One line for each name that still has votes, so name 13, which lost all of its votes, gets
  // none.
  EXPECT_EQ(static_cast<size_t>(std::count(cleaned.begin(), cleaned.end(), '\n')),
            result.votesByName.size());
  EXPECT_TRUE(cleaned.starts_with("cleaned,Names not in any of the above groups,1,")) << cleaned;
}

TEST_F(ReviewOutputsTest, AuditPageShowsTheSectionCalmlyWithTheImpact) {
  const std::string page =
      Written([&](std::FILE* out) { return WriteAuditPage(out, Report(true)); });
  const std::string plain =
      Written([&](std::FILE* out) { return WriteAuditPage(out, Report(false)); });
  EXPECT_EQ(plain.find("Patterns worth a second look"), std::string::npos);
  EXPECT_NE(page.find("<h2 id=\"patterns\">Patterns worth a second look</h2>"), std::string::npos);
  EXPECT_NE(page.find("A pattern is not proof"), std::string::npos);
  EXPECT_NE(page.find("the official count stands"), std::string::npos);
  EXPECT_NE(page.find("<section class=\"cluster\" id=\"cluster-id-Cheat0001\" data-level=\"high\""),
            std::string::npos);
  EXPECT_NE(page.find("id=\"removedVotes\">20<"), std::string::npos);
  // The first place says from whom to whom, with the votes.
  const std::string cheat = "&lt;&lt;name13\xEF\xBC\xA0work&gt;&gt;";
  EXPECT_NE(
      page.find("<li class=\"lead-change\">Names not in any of the above groups: from " + cheat +
                " (20 votes) and &lt;&lt;name3\xEF\xBC\xA0work&gt;&gt; (20 votes) "
                "to &lt;&lt;name3\xEF\xBC\xA0work&gt;&gt; (20 votes)</li>"),
      std::string::npos);
  EXPECT_NE(page.find("<details id=\"clusters-watch\">"), std::string::npos);
  const size_t section = page.find("id=\"cluster-id-Cheat0001\"");
  const size_t end = page.find("</section>", section);
  const std::string cluster = page.substr(section, end - section);
  // Its keys for --dismiss, its kinds in words, and its own name first in
  // what its votes do.
  EXPECT_NE(cluster.find("<code>id-Cheat0001</code>"), std::string::npos) << cluster;
  EXPECT_NE(cluster.find("<b>One board ID or trip</b>"), std::string::npos);
  EXPECT_NE(cluster.find("Without these votes: " + cheat + ": from 20 to 0 votes, rank 1 to none;"),
            std::string::npos)
      << cluster;
  EXPECT_NE(cluster.find(" First place of Names not in any of the above groups: from " + cheat),
            std::string::npos);
  // Each vote of the cluster on its timeline, with a link to its post.
  size_t links = 0;
  for (size_t at = cluster.find("<a href=\"http://board.test/test/read.cgi/vote/1151700000/");
       at != std::string::npos; at = cluster.find("<a href=", at + 1)) {
    ++links;
  }
  EXPECT_EQ(links, 20u);
}

class DismissedOutputsTest : public ReviewOutputsTest {
 protected:
  DismissedOutputsTest() : ReviewOutputsTest(Dismissing()) {}
  // Static because it runs to make the base class's argument, before any part of the object
  // exists.
  static ReviewSettings Dismissing() {
    ReviewSettings settings;
    settings.dismissed = {"id-Cheat0001"};
    return settings;
  }
};

// Dismissing changes what is taken out, not what is found: the cluster is still listed with its
// high level, but no vote is removed from the cleaned count.
TEST_F(DismissedOutputsTest, ADismissedClusterShowsAsReviewedAndStaysCounted) {
  const nlohmann::json doc = nlohmann::json::parse(
      Written([&](std::FILE* out) { return WriteResultJson(out, Report(true)); }));
  EXPECT_EQ(doc["review"]["clusters"][0]["id"], "id-Cheat0001");
  EXPECT_EQ(doc["review"]["clusters"][0]["dismissed"], true);
  EXPECT_EQ(doc["review"]["cleaned"]["removedVotes"], 0);
  const std::string page =
      Written([&](std::FILE* out) { return WriteAuditPage(out, Report(true)); });
  EXPECT_NE(page.find("id=\"cluster-id-Cheat0001\" data-level=\"high\" data-dismissed=\"true\""),
            std::string::npos);
  EXPECT_NE(page.find("Reviewed: the organisers looked at it and found it innocent"),
            std::string::npos);
}

// ------------------------------------------------ the section as the ranklist

// A ranked row as a ranklist or the section shows it.
struct Placed {
  int rank = 0;
  int votes = 0;
  bool operator==(const Placed&) const = default;
};
// Table title -> name (UTF-8, as the audit page escapes it) -> its row.
using Ranked = std::map<std::string, std::map<std::string, Placed>>;

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Unescaped(const std::string& html) {
  return ReplaceAll(ReplaceAll(html, "&lt;", "<"), "&gt;", ">");
}

// The cells of each row of one HTML table (the text from its "<table" to
// its "</table>"), header rows left out.
std::vector<std::vector<std::string>> RowsOfTable(std::string_view table) {
  std::vector<std::vector<std::string>> rows;
  for (size_t tr = table.find("<tr"); tr != std::string_view::npos;
       tr = table.find("<tr", tr + 1)) {
    const std::string_view row = table.substr(tr, table.find("</tr>", tr) - tr);
    if (row.find("<th") != std::string_view::npos) continue;
    std::vector<std::string> cells;
    for (size_t td = row.find("<td"); td != std::string_view::npos; td = row.find("<td", td + 1)) {
      const size_t open = row.find('>', td) + 1;
      cells.emplace_back(row.substr(open, row.find("</td>", open) - open));
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

// The ranklist's tables read back from its HTML (Shift_JIS; the test's names
// and titles are ASCII but for the full-width at sign).
Ranked ReadRanklist(const std::string& html, std::vector<std::string>* titles) {
  Ranked tables;
  for (size_t at = html.find("<B>"); at != std::string::npos; at = html.find("<B>", at + 1)) {
    const size_t close = html.find("</B><br>\n<table border=1>", at);
    if (close == std::string::npos) break;
    const std::string title = html.substr(at + 3, close - at - 3);
    titles->push_back(title);
    const size_t table = html.find("<table", close);
    std::map<std::string, Placed>& rows = tables[title];
    for (const std::vector<std::string>& cells :
         RowsOfTable(std::string_view(html).substr(table, html.find("</table>", table) - table))) {
      if (cells.size() != 3 || cells[0] == "Rank") continue;
      rows[Unescaped(ReplaceAll(cells[1], "\x81\x97", "\xEF\xBC\xA0"))] = {std::stoi(cells[0]),
                                                                           std::stoi(cells[2])};
    }
  }
  return tables;
}

std::string TitleOf(const std::vector<std::string>& titles, int table) {
  return titles.at(static_cast<size_t>(table));
}

// A day with a name list of two groups that share two names, and names in
// neither; one board ID votes twenty times for a name of the first group.
struct GroupedDay {
  review_test::Reviewed r;

  GroupedDay() {
    Day day;
    day.Background(150, 12);
    for (int i = 0; i < 20; ++i) day.Add({10 * 3600 + 90 * i, "Cheat0001", {1}, "", ""});
    r = review_test::Reviewed{day.Cache(), Day::Options(), {}, {}, {}};
    r.options.useNameList = true;
    r.options.nameListLoaded = true;
    r.options.nameListMonth = 7;
    r.options.nameListDay = 1;
    NameGroup first{{}, "Group A"};
    NameGroup second{{}, "Group B"};
    for (int n = 1; n <= 6; ++n) first.names.push_back(review_test::Stored(n));
    for (int n = 5; n <= 10; ++n) second.names.push_back(review_test::Stored(n));
    r.options.groups = {first, second};
    r.cache.Tally(r.result, r.options, LocalTimeNow, &r.audit);
    r.review = ReviewVotes(r.cache, r.options, r.result, r.audit, {});
  }
  CountReport Report() const {
    return {r.cache, r.options, r.result, r.audit, "http://board.test", &r.review};
  }
};

// The rows of the section's table of changed names, and its lead changes,
// against the ranklists of the official and the cleaned count: every rank
// and every vote as the ranklist writes it, every name whose votes or rank
// change and no other, in the official ranklist's order.
TEST(ReviewSectionTest, RanksAreTheRanklistsOnADayWithGroups) {
  const GroupedDay g;
  const review_test::Reviewed& r = g.r;
  ASSERT_NE(r.Cluster("id-Cheat0001"), nullptr);
  ASSERT_GT(r.review.cleaned.removedVotes, 0);
  std::vector<std::string> titles, cleanedTitles;
  const Ranked official = ReadRanklist(
      Written([&](std::FILE* out) { return r.result.WriteHtml(out, r.options); }), &titles);
  const Ranked cleaned = ReadRanklist(
      Written([&](std::FILE* out) { return r.review.cleaned.result.WriteHtml(out, r.options); }),
      &cleanedTitles);
  ASSERT_EQ(titles, (std::vector<std::string>{"Group A", "Group B",
                                              "Names not in any of the above groups"}));
  ASSERT_EQ(cleanedTitles, titles);
  const std::string page = Written([&](std::FILE* out) { return WriteAuditPage(out, g.Report()); });

  // The section's rows, (table, name) -> official and cleaned.
  const size_t at = page.find("<table id=\"rank-changes\">");
  ASSERT_NE(at, std::string::npos);
  const std::string table = page.substr(at, page.find("</table>", at) - at);
  std::set<std::pair<std::string, std::string>> shown;
  std::vector<std::string> order;
  for (const std::vector<std::string>& cells : RowsOfTable(table)) {
    ASSERT_EQ(cells.size(), 6u);
    const std::string name = Unescaped(cells[0]);
    const std::string& title = cells[1];
    SCOPED_TRACE(title + " " + name);
    EXPECT_TRUE(shown.insert({title, name}).second) << "one row per table and name";
    if (order.empty() || order.back() != name) order.push_back(name);
    ASSERT_TRUE(official.at(title).count(name));
    EXPECT_EQ((Placed{std::stoi(cells[4]), std::stoi(cells[2])}), official.at(title).at(name));
    const auto found = cleaned.at(title).find(name);
    if (cells[5] == "-") {
      EXPECT_EQ(found, cleaned.at(title).end());
      EXPECT_EQ(cells[3], "0");
    } else {
      ASSERT_NE(found, cleaned.at(title).end());
      EXPECT_EQ((Placed{std::stoi(cells[5]), std::stoi(cells[3])}), found->second);
    }
  }
  // Exactly the rows where the two ranklists differ.
  std::set<std::pair<std::string, std::string>> differing;
  for (const auto& [title, rows] : official) {
    for (const auto& [name, placed] : rows) {
      const auto found = cleaned.at(title).find(name);
      if (found == cleaned.at(title).end() || !(found->second == placed))
        differing.insert({title, name});
    }
  }
  EXPECT_EQ(shown, differing);
  EXPECT_FALSE(shown.empty());
  // In the official ranking order (the JSON's names[]), each name's rows together.
  const nlohmann::json doc = nlohmann::json::parse(
      Written([&](std::FILE* out) { return WriteResultJson(out, g.Report()); }));
  std::vector<std::string> ranking;
  for (const nlohmann::json& name : doc["names"]) ranking.push_back(name["name"]);
  size_t last = 0;
  for (const std::string& name : order) {
    const size_t place =
        static_cast<size_t>(std::find(ranking.begin(), ranking.end(), name) - ranking.begin());
    EXPECT_GE(place, last) << name;
    last = place;
  }
  // The JSON's cleaned ranks are the cleaned ranklist's.
  for (const nlohmann::json& name : doc["review"]["cleaned"]["names"]) {
    for (const nlohmann::json& rank : name["ranks"]) {
      const std::string title = TitleOf(titles, rank["table"].get<int>());
      EXPECT_EQ(cleaned.at(title).at(name["name"]).rank, rank["rank"].get<int>()) << name;
    }
  }

  // Each table whose first place changes, from whom to whom with the votes.
  size_t leadChanges = 0;
  for (const std::string& title : titles) {
    std::vector<std::string> before, after;
    for (const auto& [name, placed] : official.at(title)) {
      if (placed.rank == 1) before.push_back(name);
    }
    for (const auto& [name, placed] : cleaned.at(title)) {
      if (placed.rank == 1) after.push_back(name);
    }
    if (before == after) continue;
    ++leadChanges;
    if (before.size() == 1 && after.size() == 1) {
      const auto html = [](const std::string& name) {
        return ReplaceAll(ReplaceAll(name, "<", "&lt;"), ">", "&gt;");
      };
      EXPECT_NE(page.find("<li class=\"lead-change\">" + title + ": from " + html(before[0]) +
                          " (" + std::to_string(official.at(title).at(before[0]).votes) +
                          " votes) to " + html(after[0]) + " (" +
                          std::to_string(cleaned.at(title).at(after[0]).votes) + " votes)</li>"),
                std::string::npos)
          << title;
    }
  }
  EXPECT_GE(leadChanges, 1u) << "the cheat leads Group A";
  size_t shownLeads = 0;
  for (size_t p = page.find("<li class=\"lead-change\">"); p != std::string::npos;
       p = page.find("<li class=\"lead-change\">", p + 1)) {
    ++shownLeads;
  }
  EXPECT_EQ(shownLeads, leadChanges);
}

// The review CSV holds the JSON's clusters post by post: the cluster's id,
// level, dismissal and kinds, and each post's time, place, address, code,
// names, board ID and trip, as the JSON's posts and verdicts give them.
TEST(ReviewCsvTest, HoldsEveryPostOfTheJsonsClusters) {
  Day day;
  day.Background(120, 12);
  for (int i = 0; i < 20; ++i) day.Add({10 * 3600 + 90 * i, "Cheat0001", {13}, "", ""});
  review_test::Vote tripped{15 * 3600, "", {14}, "", ""};
  tripped.nameField =
      "\x96\xBC\x96\xB3\x82\xB5 \x81\x9F"
      "AbCdEfGh";
  for (int i = 0; i < 12; ++i) {
    tripped.second = 15 * 3600 + 600 * i;
    day.Add(tripped);
  }
  ReviewSettings settings;
  settings.dismissed = {"trip-AbCdEfGh"};
  const review_test::Reviewed r = review_test::Review(day, settings);
  const CountReport report{r.cache, r.options, r.result, r.audit, "http://board.test", &r.review};
  const nlohmann::json doc =
      nlohmann::json::parse(Written([&](std::FILE* out) { return WriteResultJson(out, report); }));
  const std::vector<std::vector<std::string>> rows =
      ReadCsv(Written([&](std::FILE* out) { return WriteReviewCsv(out, report); }));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"cluster", "level", "dismissed", "kinds", "time", "thread",
                                      "post", "address", "code", "names", "boardId", "trip"}));
  std::map<std::pair<int, int>, const nlohmann::json*> verdicts;
  for (const nlohmann::json& v : doc["verdicts"])
    verdicts[{v["thread"].get<int>(), v["post"].get<int>()}] = &v;
  size_t next = 1;
  bool sawTrip = false;
  bool sawDismissed = false;
  for (const nlohmann::json& cluster : doc["review"]["clusters"]) {
    std::vector<std::string> kindList;
    for (const nlohmann::json& signal : cluster["signals"]) {
      const std::string kind = signal["kind"];
      if (std::find(kindList.begin(), kindList.end(), kind) == kindList.end())
        kindList.push_back(kind);
    }
    std::string kinds;
    for (const std::string& kind : kindList) {
      if (!kinds.empty()) kinds += ' ';
      kinds += kind;
    }
    for (const nlohmann::json& post : cluster["posts"]) {
      ASSERT_LT(next, rows.size());
      const std::vector<std::string>& row = rows[next++];
      ASSERT_EQ(row.size(), 12u);
      const nlohmann::json& v = *verdicts.at({post["thread"].get<int>(), post["post"].get<int>()});
      const int second = post["second"].get<int>();
      char clock[16];
      std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", second / 3600, second / 60 % 60,
                    second % 60);
      std::string names;
      for (const nlohmann::json& name : v["names"]) {
        if (!names.empty()) names += ' ';
        names += name.get<std::string>();
      }
      const auto text = [](const nlohmann::json& value) {
        return value.is_null() ? std::string() : value.get<std::string>();
      };
      EXPECT_EQ(row, (std::vector<std::string>{
                         cluster["id"], cluster["level"], cluster["dismissed"] ? "1" : "0", kinds,
                         clock, "1151700000", std::to_string(post["post"].get<int>()),
                         "http://board.test/test/read.cgi/vote/1151700000/" +
                             std::to_string(post["post"].get<int>()),
                         v["code"], names, text(post["boardId"]), text(post["trip"])}));
      EXPECT_EQ(v["time"].get<std::string>().substr(11), clock);
      sawTrip |= row[11] == "AbCdEfGh";
      sawDismissed |= row[2] == "1";
    }
  }
  EXPECT_EQ(next, rows.size());
  EXPECT_TRUE(sawTrip);
  EXPECT_TRUE(sawDismissed);
  // Every cluster names its keys, its id first.
  for (const nlohmann::json& cluster : doc["review"]["clusters"]) {
    ASSERT_FALSE(cluster["keys"].empty());
    EXPECT_EQ(cluster["keys"][0], cluster["id"]);
  }
}

}  // namespace
