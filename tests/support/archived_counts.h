// Every count an archive holds, for a test's comparison.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archived_count.h"
#include "archive/season_archive.h"

// The archive's counts in the order ForEachCount gives them; a failed read
// fails the test (with the counts read so far).
inline std::vector<ArchivedCount> AllCounts(SeasonArchive& archive) {
  std::vector<ArchivedCount> counts;
  std::string error;
  EXPECT_TRUE(archive.ForEachCount(
      [&](const ArchivedCount& c) {
        counts.push_back(c);
        return true;
      },
      &error))
      << error;
  return counts;
}
