/*
 * Checks tags, dates and conditional answers by passing fixed seconds as the current time, so no
 * test reads the clock or waits. Each test starts with an empty PageVersions, calls Seen to set up
 * a version and then asks Unchanged about it.
 */
#include "tools/board-sim/page_versions.h"

#include <gtest/gtest.h>

namespace boardsim {
namespace {

constexpr int64_t kT = 1151683200;  // 2006-06-30 16:00:00 UTC

TEST(PageVersions, TagFollowsTheBytesAndDateTheFirstServing) {
  PageVersions versions;
  const PageVersion first = versions.Seen("/p", "one", kT);
  EXPECT_EQ(first.etag.substr(0, 3), "W/\"");
  EXPECT_EQ(first.lastModified, "Fri, 30 Jun 2006 16:00:00 GMT");
  const PageVersion again = versions.Seen("/p", "one", kT + 50);
  EXPECT_EQ(again.etag, first.etag);
  EXPECT_EQ(again.lastModified, first.lastModified) << "unchanged bytes keep their date";
  const PageVersion changed = versions.Seen("/p", "two", kT + 60);
  EXPECT_NE(changed.etag, first.etag);
  EXPECT_EQ(changed.lastModified, "Fri, 30 Jun 2006 16:01:00 GMT");
  // The tag is made from the body alone, so equal bodies under two paths share a tag.
  EXPECT_EQ(versions.Seen("/q", "one", kT).etag, first.etag) << "each path has its own versions";
}

TEST(PageVersions, ConditionalRequestsNameTheCurrentVersionOnly) {
  PageVersions versions;
  const PageVersion v1 = versions.Seen("/p", "one", kT);
  const std::string dayBefore = "Thu, 29 Jun 2006 16:00:00 GMT";
  struct Case {
    const char* ifNoneMatch;
    std::string ifModifiedSince;
    bool unchanged;
  };
  const std::string tag = v1.etag;
  // Drops the "W/" and leaves the quoted part.
  const std::string strong = tag.substr(2);
  // The cases hold pointers into tag and strong, so both strings must outlive the array. The 17:00
  // case is an hour after the version's date and still counts as unchanged; "yesterday" does not
  // parse and so does not.
  const Case cases[] = {
      {tag.c_str(), "", true},
      {strong.c_str(), "", true},  // weak comparison
      {"*", "", true},
      {"\"other\", W/\"x\"", "", false},
      {"\"other\"", v1.lastModified, false},  // If-None-Match decides alone
      {"", v1.lastModified, true},
      {"", "Fri, 30 Jun 2006 17:00:00 GMT", true},
      {"", dayBefore, false},
      {"", "yesterday", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ifNoneMatch) + " | " + c.ifModifiedSince);
    EXPECT_EQ(versions.Unchanged("/p", c.ifNoneMatch, c.ifModifiedSince), c.unchanged);
  }
  // Even the right tag gets no match on a path that Seen was never given.
  EXPECT_FALSE(versions.Unchanged("/never-served", tag, ""));
}

// Two versions served within one second carry one date, which then names
// neither: only the ETag tells them apart.
TEST(PageVersions, ChangeWithinTheSecondIsNeverDatedUnchanged) {
  PageVersions versions;
  const PageVersion v1 = versions.Seen("/p", "one", kT);
  const PageVersion v2 = versions.Seen("/p", "two", kT);
  EXPECT_EQ(v2.lastModified, v1.lastModified);
  EXPECT_FALSE(versions.Unchanged("/p", "", v1.lastModified));
  EXPECT_TRUE(versions.Unchanged("/p", v2.etag, ""));
  EXPECT_FALSE(versions.Unchanged("/p", v1.etag, ""));
  // One second later the date belongs to a single version again, so it can name it.
  const PageVersion v3 = versions.Seen("/p", "three", kT + 1);
  EXPECT_TRUE(versions.Unchanged("/p", "", v3.lastModified));
}

// 1151712000 is kT plus 28800 seconds, the eight hours from 16:00 to midnight. Text after "GMT"
// makes the whole date invalid.
TEST(PageVersions, HttpDatesReadBack) {
  EXPECT_EQ(ParseHttpDate(HttpDate(kT)), kT);
  EXPECT_EQ(ParseHttpDate("Sat, 01 Jul 2006 00:00:00 GMT"), 1151712000);
  EXPECT_EQ(ParseHttpDate("Sat, 01 Jul 2006 00:00:00 GMT trailing"), -1);
  EXPECT_EQ(ParseHttpDate(""), -1);
}

}  // namespace
}  // namespace boardsim
