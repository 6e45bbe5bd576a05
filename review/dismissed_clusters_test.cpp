/*
 * Tests the parser with a table of texts and the matching with one small set of clusters. Each
 * table row gives a text, whether it is taken, the ids it must yield and, for a refusal, a piece
 * of the error, so a new case needs only a new row.
 */
#include "review/dismissed_clusters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Ids = std::set<std::string>;

// What a --dismiss file's text gives: its ids, or that it is refused (and
// where).
TEST(DismissedClustersTest, ReadsIdsAndRefusesWhatIsNoList) {
  // One byte over kLongestDismissLine, the shortest line that is refused.
  const std::string longLine(201, 'a');
  const std::string random = std::string("id-Abc\n\x93\xFF\x01") + '\0' + "\x7F\xC3";
  const struct {
    const char* label;
    std::string text;
    bool taken;
    Ids ids;
    const char* errorHas;
  } cases[] = {
      {"one id a line, comments and blanks",
       "id-Abc12345\n"
       "  burst-0a1b2c3d-1151700000-12\t# the school's network\r\n"
       "\n"
       "# reviewed on 07/01\n"
       "   \n"
       "prefix-QWERTYUI",
       true,
       {"burst-0a1b2c3d-1151700000-12", "id-Abc12345", "prefix-QWERTYUI"},
       ""},
      {"empty", "", true, {}, ""},
      {"comments only", "# nothing yet\n\n", true, {}, ""},
      {"a byte order mark before the first id",
       "\xEF\xBB\xBFid-Abc\r\nid-Def\r\n",
       true,
       {"id-Abc", "id-Def"},
       ""},
      {"case kept as written", "ID-abc\nid-Abc\n", true, {"ID-abc", "id-Abc"}, ""},
      {"a line of 200 bytes", std::string(200, 'b') + "\r\n", true, {std::string(200, 'b')}, ""},
      {"a line of 201 bytes", "id-Abc\n" + longLine + "\n", false, {}, "line 2 is 201 bytes"},
      {"201 bytes of comment", "# " + std::string(199, 'c'), false, {}, "line 1 is 201 bytes"},
      {"a NUL byte", random, false, {}, "NUL byte (line 2)"},
      {"a byte order mark in the middle stays part of its id",
       "id-A\n\xEF\xBB\xBFid-B\n",
       true,
       {"\xEF\xBB\xBFid-B", "id-A"},
       ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand to show both outcomes: a text that is taken must replace this id, not add
    // to it, and a refused one must leave it there.
    Ids ids = {"left-as-it-was"};
    std::string error;
    const bool taken = ParseDismissedClusters(c.text, &ids, &error);
    EXPECT_EQ(taken, c.taken) << c.label;
    if (c.taken) {
      EXPECT_EQ(ids, c.ids) << c.label;
      EXPECT_EQ(error, "") << c.label;
    } else {
      EXPECT_EQ(ids, Ids{"left-as-it-was"}) << c.label;
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.label << ": " << error;
    }
  }
}

// Every key of a cluster matches; a near miss in case or in the page's
// anchor form is unmatched, with the key it nearly names.
TEST(DismissedClustersTest, UnmatchedIdsWithTheKeyTheyNearlyName) {
  // Two clusters with three keys between them. Of the seven ids below, two are keys exactly as
  // written, which leaves five unmatched.
  std::vector<ReviewCluster> clusters(2);
  clusters[0].id = "id-Abc12345";
  clusters[0].keys = {"id-Abc12345", "burst-0a1b2c3d-1151700000-12"};
  clusters[1].id = "prefix-QWERTYUI";
  clusters[1].keys = {"prefix-QWERTYUI"};
  const std::vector<UnmatchedDismissal> unmatched = UnmatchedDismissals(
      {"id-Abc12345", "burst-0a1b2c3d-1151700000-12", "ID-ABC12345", "cluster-prefix-QWERTYUI",
       "prefix-qwertyui", "clock-00000000-1-1", "prefix-QWERTYU"},
      clusters);
  // Stops the test on a wrong count, since the loop below uses the same index for expected, which
  // has five entries.
  ASSERT_EQ(unmatched.size(), 5u);
  // In byte order, as the set of ids gives them: capitals sort before small letters, so "ID-"
  // comes first and "prefix-Q" before "prefix-q". "prefix-QWERTYU" is one character short of a
  // key, and a near match needs equal length, so it has no near key.
  const std::pair<const char*, const char*> expected[] = {
      {"ID-ABC12345", "id-Abc12345"},
      {"clock-00000000-1-1", ""},
      {"cluster-prefix-QWERTYUI", "prefix-QWERTYUI"},
      {"prefix-QWERTYU", ""},
      {"prefix-qwertyui", "prefix-QWERTYUI"},
  };
  for (size_t i = 0; i < unmatched.size(); ++i) {
    EXPECT_EQ(unmatched[i].id, expected[i].first);
    EXPECT_EQ(unmatched[i].nearKey, expected[i].second) << unmatched[i].id;
  }
}

}  // namespace
