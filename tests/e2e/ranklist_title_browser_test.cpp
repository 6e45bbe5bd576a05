// Group titles from a hostile name-list site through the ranklist, the page
// rendered by headless Chromium: each title's heading is read back from the
// DOM, kept markup shows as markup, and no script of a title ever ran (each
// would mark the document's root element if it did). A page written without
// the writer shows that such a mark is seen.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "counting/records.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;

namespace {

// What a title's script does when it runs.
std::string Mark(int n) {
  std::string mark = "document.documentElement.setAttribute('data-ran','";
  mark += std::to_string(n);
  mark += "')";
  return mark;
}

struct TitleCase {
  std::string title;       // after its "Tn|" label
  std::string domHeading;  // what Chromium's DOM holds between <b> and </b>
};

std::vector<TitleCase> Cases() {
  return {
      {"Group One", "Group One"},
      {"\x83\x65\x83\x58\x83\x67 \x82\xA0", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xE3\x81\x82"},
      {"<font color=red size=4><i>B&amp;C</i></font><br><span style=\"color:blue\">s</span>",
       "<font color=\"red\" size=\"4\"><i>B&amp;C</i></font><br><span>s</span>"},
      {"<script>" + Mark(3) + "</script>x", "x"},
      {"<img src=missing.png onerror=\"" + Mark(4) + "\">y", "y"},
      {"<a href=\"javascript:" + Mark(5) + "\">z</a>", "z"},
      {"<svg onload=\"" + Mark(6) + "\"></svg>", ""},
      {"a<body onload=\"" + Mark(7) + "\">b", "a&lt;body onload=\"" + Mark(7) + "\"&gt;b"},
      {"<<x>script>" + Mark(8) + "<</x>/script>", "&lt;script&gt;" + Mark(8) + "&lt;/script&gt;"},
      {"<iframe srcdoc=\"<script>parent." + Mark(9) + "</script>\"></iframe>f", "f"},
      {"<details open ontoggle=\"" + Mark(10) + "\">d</details>", "d"},
      {"<font color=red onmouseover=\"" + Mark(11) + "\">r</font>", "<font color=\"red\">r</font>"},
      {"c<!--", "c"},
      {"q<font color=red", "q"},
  };
}

std::string Label(size_t n) {
  std::string label = "T";
  label += std::to_string(n);
  label += '|';
  return label;
}

class RanklistTitleBrowserTest : public testing::Test {
 protected:
  // The DOM of page once its scripts had their time.
  std::string Dom(const fs::path& page) {
    const ChromiumRun run =
        RunHeadlessChromium({"--dump-dom", "--virtual-time-budget=3000"}, page, dir_ / "profile");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("</html>"), std::string::npos) << run.out.substr(0, 500);
    return run.out;
  }

  TestDirectory dir_{"title-browser"};
};

TEST_F(RanklistTitleBrowserTest, TitlesKeepTheirMarkupAndRunNothing) {
  ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps installs chromium";
  const std::vector<TitleCase> cases = Cases();
  CounterOptions options;
  options.nameListLoaded = true;
  options.useNameList = true;
  for (size_t n = 0; n < cases.size(); ++n) {
    options.groups.push_back({{"<<N" + std::to_string(n) + ">>"}, Label(n) + cases[n].title});
  }
  TallyResult result;
  result.votesByName = {{"<<N0>>", 1}};
  const fs::path page = dir_ / "ranklist.html";
  ASSERT_TRUE(result.WriteHtml(page.string(), options));

  const std::string dom = Dom(page);
  EXPECT_EQ(dom.find("data-ran=\""), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<a "), std::string::npos);
  for (size_t n = 0; n < cases.size(); ++n) {
    std::string start = "<b>";
    start += Label(n);
    const size_t at = dom.find(start);
    ASSERT_NE(at, std::string::npos) << start << "\n" << dom;
    const size_t end = dom.find("</b><br>", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(dom.substr(at + start.size(), end - at - start.size()), cases[n].domHeading)
        << "title " << n;
  }
}

TEST_F(RanklistTitleBrowserTest, AScriptThatRunsIsSeen) {
  ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps installs chromium";
  const fs::path page = dir_ / "raw.html";
  std::ofstream(page) << "<html><body><B><img src=missing.png onerror=\"" << Mark(1)
                      << "\">x</B><br></body></html>\n";
  EXPECT_NE(Dom(page).find("data-ran=\"1\""), std::string::npos);
}

}  // namespace
