/*
 * Checks the parser on one list that mixes the forms a line can take, comparing the whole set so
 * that a stray extra id fails too, and then on two texts that hold no id.
 */
#include "review/dismissed_clusters.h"

#include <gtest/gtest.h>

namespace {

TEST(DismissedClustersTest, OneIdALineWithoutCommentsAndBlanks) {
  // The last id has no newline after it and must still be read.
  EXPECT_EQ(
      ParseDismissedClusters("id-Abc12345\n"
                             "  burst-0a1b2c3d-1151700000-12\t# the school's network\r\n"
                             "\n"
                             "# reviewed on 07/01\n"
                             "   \n"
                             "prefix-QWERTYUI"),
      (std::set<std::string>{"burst-0a1b2c3d-1151700000-12", "id-Abc12345", "prefix-QWERTYUI"}));
  EXPECT_TRUE(ParseDismissedClusters("").empty());
  EXPECT_TRUE(ParseDismissedClusters("# nothing yet\n\n").empty());
}

}  // namespace
