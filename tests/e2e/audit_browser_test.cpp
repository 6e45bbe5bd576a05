// The audit page of a simulated day in a real browser: headless Chromium
// renders it, its DOM is read back and checked against the JSON of the same
// count (counters, rows of every table, the chart's series, Japanese names as
// UTF-8 text), and a screenshot is kept in the build folder for people.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

size_t Occurrences(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The rows ("<tr>") of the table with this id in the DOM; npos when absent.
size_t RowsOf(const std::string& dom, const std::string& id) {
  const size_t start = dom.find("<table id=\"" + id + "\"");
  if (start == std::string::npos) return std::string::npos;
  const size_t end = dom.find("</table>", start);
  return Occurrences(std::string_view(dom).substr(start, end - start), "<tr");
}

// The text between the tags of dom[from, to), tags taken out.
std::string TextBetween(const std::string& dom, size_t from, size_t to) {
  std::string text;
  bool inTag = false;
  for (size_t i = from; i < to && i < dom.size(); ++i) {
    if (dom[i] == '<') inTag = true;
    if (!inTag) text += dom[i];
    if (dom[i] == '>') inTag = false;
  }
  return text;
}

// The runs of ASCII letters and digits in text (outside character references)
// that hold two letters in a row: its words of English, or the board's own
// words such as board IDs and codes.
std::vector<std::string> AsciiWordsOf(const std::string& text) {
  std::vector<std::string> words;
  const auto inWord = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&' && text.find(';', i) != std::string::npos) {
      i = text.find(';', i) + 1;
      continue;
    }
    size_t end = i;
    while (end < text.size() && inWord(text[end])) ++end;
    if (end == i) {
      ++i;
      continue;
    }
    const std::string word = text.substr(i, end - i);
    if (HasEnglishWord(word)) words.push_back(word);
    i = end;
  }
  return words;
}

// Each signal's evidence on the page ("<li data-kind=...>" after its kind and
// strength), with the text of its cluster's timeline, where the board's own
// words of its votes (codes, board IDs, trips, names) stand.
struct ShownEvidence {
  std::string kind;
  std::string text;
  std::string timeline;
};
std::vector<ShownEvidence> EvidenceOf(const std::string& dom) {
  std::vector<ShownEvidence> found;
  for (size_t at = dom.find("<li data-kind=\""); at != std::string::npos;
       at = dom.find("<li data-kind=\"", at + 1)) {
    const size_t kindEnd = dom.find('"', at + 15);
    const size_t from = dom.find("): ", dom.find("</b>", at)) + 3;
    const size_t to = dom.find("</li>", from);
    const size_t table = dom.find("<table class=\"timeline\">", to);
    found.push_back({dom.substr(at + 15, kindEnd - at - 15), TextBetween(dom, from, to),
                     TextBetween(dom, table, dom.find("</table>", table))});
  }
  return found;
}

class AuditBrowserTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs Chromium headless on the page with extra arguments; its stdout.
  std::string Chromium(const std::vector<std::string>& extra, const std::string& page) {
    const ChromiumRun run = RunHeadlessChromium(extra, page, dir_ / "profile");
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  TestDirectory dir_{"browser"};
};

TEST_F(AuditBrowserTest, RendersCountersTablesChartAndJapaneseNames) {
  ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps installs chromium";
  BoardSimulator sim({"--seed", "31", "--date", "2006/07/01"});
  ASSERT_FALSE(sim.address().empty());
  const std::string page = Path("audit.html");
  {
    ChildProcess count(
        VELMORA_COUNT,
        {"--date", "2006/07/01", "--board", sim.address(), "--name-list-site", sim.address() + "/",
         "--output", Path("ranklist.html"), "--audit", page, "--json", Path("result.json")});
    count.ReadAll(120s);
    ASSERT_EQ(count.Wait(10s), 0);
  }
  const nlohmann::json result = nlohmann::json::parse(ReadFileText(Path("result.json")));
  const std::string dom = Chromium({"--dump-dom"}, page);
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 500);

  for (const char* counter :
       {"totalVotes", "invalidTimeVotes", "repeatedCodeVotes", "tooManyNamesVotes", "validVotes"}) {
    EXPECT_NE(dom.find("id=\"" + std::string(counter) + "\">" +
                       std::to_string(result[counter].get<long>()) + "</td>"),
              std::string::npos)
        << counter;
  }
  // One header row plus one row per post of each verdict, thread and near miss.
  std::map<std::string, size_t> verdicts;
  for (const nlohmann::json& v : result["verdicts"]) ++verdicts[v["verdict"]];
  EXPECT_EQ(RowsOf(dom, "rejected-repeated-code"), verdicts["repeated-code"] + 1);
  EXPECT_EQ(RowsOf(dom, "rejected-invalid-time"), verdicts["invalid-time"] + 1);
  EXPECT_EQ(RowsOf(dom, "rejected-too-many-names"), verdicts["too-many-names"] + 1);
  EXPECT_EQ(RowsOf(dom, "rejected-thread-skipped"), verdicts["thread-skipped"] + 1);
  EXPECT_EQ(RowsOf(dom, "valid-votes"), verdicts["valid"] + 1);
  EXPECT_EQ(RowsOf(dom, "threads"), result["threads"].size() + 1);
  EXPECT_EQ(RowsOf(dom, "near-misses"), result["nearMisses"].size() + 1);
  EXPECT_EQ(RowsOf(dom, "counters"), 5u);
  EXPECT_GT(verdicts["repeated-code"], 0u);
  EXPECT_GT(verdicts["thread-skipped"], 0u);

  // The chart: one series per leading name, in ranking order, named in
  // Japanese that arrived intact (the DOM is UTF-8 text, so a wrong charset
  // would show here as other characters).
  const nlohmann::json& names = result["names"];
  const size_t leading = std::min<size_t>(10, names.size());
  EXPECT_EQ(leading, 10u);
  EXPECT_EQ(Occurrences(dom, "class=\"series\""), leading);
  size_t last = 0;
  for (size_t i = 0; i < leading; ++i) {
    const std::string name = names[i]["name"];
    EXPECT_NE(name.find("\xEF\xBC\xA0"), std::string::npos) << "full-width at sign in " << name;
    const size_t at = dom.find("data-name=\"" + AsDomText(name) + "\"", last);
    ASSERT_NE(at, std::string::npos) << name;
    last = at;
    EXPECT_NE(dom.find("data-votes=\"" + std::to_string(names[i]["votes"].get<long>()) + "\"", at),
              std::string::npos);
  }
  // A code cut inside a double-byte character shows U+FFFD, as it should;
  // no name of the chart's legend does.
  const size_t legend = dom.find("<ul id=\"chart-legend\"");
  ASSERT_NE(legend, std::string::npos);
  const std::string legendText = dom.substr(legend, dom.find("</ul>", legend) - legend);
  EXPECT_EQ(Occurrences(legendText, "<li>"), leading);
  EXPECT_EQ(legendText.find("\xEF\xBF\xBD"), std::string::npos) << legendText;

  // For people: a picture of the page's top (settings, counters, chart).
  const std::string shot = Path("audit.png");
  Chromium({"--hide-scrollbars", "--window-size=1100,1400", "--screenshot=" + shot}, page);
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 10000u);
  fs::copy_file(shot, VELMORA_SCREENSHOT, fs::copy_options::overwrite_existing);
}

// The section of patterns worth a second look, rendered: the cleaned count
// beside the official one, every cluster of the JSON's review as a section
// (those at watch folded away in a closed <details>), and the names whose
// votes or rank in a table the cleaned count changes.
TEST_F(AuditBrowserTest, RendersThePatternsSectionAsTheJsonHasIt) {
  ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps installs chromium";
  BoardSimulator sim({"--seed", "5", "--date", "2006/07/01", "--plant-patterns"});
  ASSERT_FALSE(sim.address().empty());
  const std::string page = Path("audit.html");
  {
    ChildProcess count(
        VELMORA_COUNT,
        {"--date", "2006/07/01", "--board", sim.address(), "--name-list-site", sim.address() + "/",
         "--output", Path("ranklist.html"), "--audit", page, "--json", Path("result.json")});
    count.ReadAll(120s);
    ASSERT_EQ(count.Wait(10s), 0);
  }
  const nlohmann::json result = nlohmann::json::parse(ReadFileText(Path("result.json")));
  const nlohmann::json& review = result["review"];
  const std::string dom = Chromium({"--dump-dom"}, page);
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 500);

  EXPECT_NE(dom.find("<h2 id=\"patterns\">Patterns worth a second look</h2>"), std::string::npos);
  EXPECT_NE(dom.find("A pattern is not proof"), std::string::npos);
  EXPECT_NE(dom.find("id=\"official-valid\">" + std::to_string(result["validVotes"].get<long>()) +
                     "</td>"),
            std::string::npos);
  EXPECT_NE(dom.find("id=\"cleaned-valid\">" +
                     std::to_string(review["cleaned"]["validVotes"].get<long>()) + "</td>"),
            std::string::npos);
  EXPECT_NE(dom.find("id=\"removedVotes\">" +
                     std::to_string(review["cleaned"]["removedVotes"].get<long>()) + "</td>"),
            std::string::npos);

  // Every cluster once, at its level; the watch ones inside the folded part.
  ASSERT_FALSE(review["clusters"].empty());
  const size_t watch = dom.find("<details id=\"clusters-watch\">");
  ASSERT_NE(watch, std::string::npos);
  EXPECT_EQ(dom.find("<details id=\"clusters-watch\" open"), std::string::npos);
  const size_t watchEnd = dom.find("</details>", watch);
  EXPECT_EQ(Occurrences(dom, "<section class=\"cluster\""), review["clusters"].size());
  for (const nlohmann::json& cluster : review["clusters"]) {
    const std::string id = cluster["id"];
    const size_t at = dom.find("<section class=\"cluster\" id=\"cluster-" + AsDomText(id) +
                               "\" data-level=\"" + cluster["level"].get<std::string>() + "\"");
    ASSERT_NE(at, std::string::npos) << id;
    EXPECT_EQ(cluster["level"] == "watch", at > watch && at < watchEnd) << id;
    // Its timeline holds one row per post, each with a link.
    const size_t end = dom.find("</section>", at);
    const std::string section = dom.substr(at, end - at);
    EXPECT_EQ(Occurrences(section, "<a href="), cluster["posts"].size()) << id;
  }
  // One row for each table where a name's votes or its rank there change,
  // as the JSON's ranks give them.
  size_t changes = 0;
  for (const nlohmann::json& name : review["cleaned"]["names"]) {
    const bool votesChange = name["votes"] != name["officialVotes"];
    for (const nlohmann::json& official : name["officialRanks"]) {
      long after = 0;
      for (const nlohmann::json& cleaned : name["ranks"]) {
        if (cleaned["table"] == official["table"]) after = cleaned["rank"].get<long>();
      }
      changes += votesChange || after != official["rank"].get<long>();
    }
  }
  EXPECT_EQ(RowsOf(dom, "rank-changes"), changes + 1);
}

// With --lang ja, under the C locale a service runs in, every label of the
// page is in Japanese (product names and the board's own words apart), while
// the ranklist, the JSON and the CSV of the same count keep every byte.
TEST_F(AuditBrowserTest, InJapaneseEveryLabelIsTranslatedAndTheDataStaysAsItIs) {
  ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps installs chromium";
  BoardSimulator sim({"--seed", "5", "--date", "2006/07/01", "--plant-patterns", "--plant-rings"});
  ASSERT_FALSE(sim.address().empty());
  ChildOptions cLocale;
  cLocale.environment = {"LC_ALL=C", "LANG=C", "LANGUAGE="};
  for (const std::string lang : {"en", "ja"}) {
    ChildProcess count(
        VELMORA_COUNT,
        {"--date", "2006/07/01", "--board", sim.address(), "--name-list-site", sim.address() + "/",
         "--lang", lang, "--output", Path(lang + ".html"), "--audit", Path(lang + "-audit.html"),
         "--json", Path(lang + ".json"), "--csv", Path(lang + ".csv")},
        cLocale);
    count.ReadAll(120s);
    ASSERT_EQ(count.Wait(10s), 0) << lang;
  }
  // The two runs load at their own moments: their time stamps differ.
  const auto withoutTimes = [](std::string text) {
    const std::string_view shape = "dddd/dd/dd dd:dd:dd";
    const auto at = [&](size_t i) {
      for (size_t k = 0; k < shape.size(); ++k) {
        const char c = text[i + k];
        if (shape[k] == 'd' ? (c < '0' || c > '9') : c != shape[k]) return false;
      }
      return true;
    };
    for (size_t i = 0; i + shape.size() <= text.size(); ++i) {
      if (at(i)) text.replace(i, shape.size(), "YYYY/MM/DD hh:mm:ss");
    }
    return text;
  };
  EXPECT_EQ(withoutTimes(ReadFileText(Path("ja.html"))),
            withoutTimes(ReadFileText(Path("en.html"))));
  EXPECT_EQ(withoutTimes(ReadFileText(Path("ja.json"))),
            withoutTimes(ReadFileText(Path("en.json"))));
  EXPECT_EQ(ReadFileText(Path("ja.csv")), ReadFileText(Path("en.csv")));

  const std::string english = Chromium({"--dump-dom"}, Path("en-audit.html"));
  const std::string japanese = Chromium({"--dump-dom"}, Path("ja-audit.html"));
  ASSERT_NE(japanese.find("</html>"), std::string::npos) << japanese.substr(0, 500);
  EXPECT_NE(japanese.find("<html lang=\"ja\">"), std::string::npos);
  EXPECT_NE(
      japanese.find(
          "<h1>Velmora 2006 \xE6\x8A\x95\xE7\xA5\xA8\xE7\x9B\xA3\xE6\x9F\xBB 2006/07/01</h1>"),
      std::string::npos)
      << "投票監査";
  // The same page in another language: label for label, each English one
  // with a word of English in it is different in Japanese.
  const std::vector<std::string> englishLabels = LabelTextsOf(english);
  const std::vector<std::string> japaneseLabels = LabelTextsOf(japanese);
  ASSERT_EQ(japaneseLabels.size(), englishLabels.size());
  ASSERT_GT(englishLabels.size(), 50u);
  for (size_t i = 0; i < englishLabels.size(); ++i) {
    if (!HasEnglishWord(englishLabels[i])) continue;
    EXPECT_NE(japaneseLabels[i], englishLabels[i]) << "not translated: " << englishLabels[i];
  }
  // Every signal's evidence in Japanese: a word of English in it is one of
  // the board's own words of its cluster's votes (a board ID, a code or its
  // beginning), which the English evidence holds too.
  const std::vector<ShownEvidence> englishEvidence = EvidenceOf(english);
  const std::vector<ShownEvidence> japaneseEvidence = EvidenceOf(japanese);
  ASSERT_EQ(japaneseEvidence.size(), englishEvidence.size());
  ASSERT_GE(englishEvidence.size(), 5u);
  for (size_t i = 0; i < englishEvidence.size(); ++i) {
    const ShownEvidence& ja = japaneseEvidence[i];
    EXPECT_EQ(ja.kind, englishEvidence[i].kind);
    EXPECT_NE(ja.text, englishEvidence[i].text);
    for (const std::string& word : AsciiWordsOf(ja.text)) {
      EXPECT_TRUE(ja.timeline.find(word) != std::string::npos &&
                  englishEvidence[i].text.find(word) != std::string::npos)
          << "\"" << word << "\" left in English: " << ja.text;
    }
  }
  // The counters and every table keep their rows.
  for (const char* table : {"counters", "rejected-repeated-code", "valid-votes", "near-misses",
                            "threads", "rank-changes"}) {
    EXPECT_EQ(RowsOf(japanese, table), RowsOf(english, table)) << table;
  }
  const std::string shot = Path("audit-ja.png");
  Chromium({"--hide-scrollbars", "--window-size=1100,1400", "--screenshot=" + shot},
           Path("ja-audit.html"));
  ASSERT_TRUE(fs::exists(shot));
  fs::copy_file(shot, VELMORA_JA_SCREENSHOT, fs::copy_options::overwrite_existing);
}

}  // namespace
