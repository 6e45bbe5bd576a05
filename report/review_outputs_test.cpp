// The review in the explaining outputs: the JSON's "review", the CSV's
// cleaned rows and the audit page's section, for a hand-made day with one
// person voting on several codes; and the official parts of each output
// unchanged by it.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "report/audit_page.h"
#include "report/result_csv.h"
#include "report/result_json.h"
#include "report/review_impact.h"
#include "tests/support/review_test_day.h"

namespace {

using review_test::Day;

std::string Written(const std::function<bool(std::FILE*)>& write) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (!file) return "";
  EXPECT_TRUE(write(file));
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  std::fclose(file);
  return text;
}

// A day where one board ID votes twenty times for name 13, which no one else
// votes for: it stands first in the official count only.
Day CheatedDay() {
  Day day;
  day.Background(120, 12);
  for (int i = 0; i < 20; ++i) day.Add({10 * 3600 + 90 * i, "Cheat0001", {13}, "", ""});
  return day;
}

class ReviewOutputsTest : public testing::Test {
 protected:
  explicit ReviewOutputsTest(const ReviewSettings& settings = {})
      : r_(review_test::Review(CheatedDay(), settings)) {}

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
  EXPECT_EQ(with.substr(0, end), without.substr(0, end));
  EXPECT_FALSE(nlohmann::json::parse(without).contains("review"));

  const nlohmann::json doc = nlohmann::json::parse(with);
  const nlohmann::json& review = doc["review"];
  EXPECT_EQ(review["cleanLevel"], "high");
  const ReviewCluster* cheat = r_.Cluster("id-Cheat0001");
  ASSERT_NE(cheat, nullptr);
  const nlohmann::json* cluster = nullptr;
  for (const nlohmann::json& c : review["clusters"]) {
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
  EXPECT_EQ(lifted["ranks"], nlohmann::json::array());
  EXPECT_EQ(lifted["officialRanks"], nlohmann::json::parse(R"([{"table":0,"rank":1}])"));
  EXPECT_EQ(cleaned["names"][0]["ranks"], nlohmann::json::parse(R"([{"table":0,"rank":1}])"));
}

TEST_F(ReviewOutputsTest, CsvAddsCleanedRowsBesideTheRankRows) {
  const std::string with = Written(
      [&](std::FILE* out) { return WriteResultCsv(out, r_.result, r_.options, &r_.review); });
  const std::string without =
      Written([&](std::FILE* out) { return WriteResultCsv(out, r_.result, r_.options); });
  ASSERT_TRUE(with.starts_with(without));
  const std::string cleaned = with.substr(without.size());
  const TallyResult& result = r_.review.cleaned.result;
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
  static ReviewSettings Dismissing() {
    ReviewSettings settings;
    settings.dismissed = {"id-Cheat0001"};
    return settings;
  }
};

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

}  // namespace
