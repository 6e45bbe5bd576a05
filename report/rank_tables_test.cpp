// The ranked tables of the explaining outputs against the plain rule they
// follow (a group's table holds the counted names that the group lists, in
// ranking order), and the group listings they and the ranklist are built on.

#include "report/rank_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "counting/rank_order.h"
#include "report/group_listings.h"

namespace {

// Keeps the group indexes in the order Of returns them, so comparing the vectors checks order and
// repeats as well as membership.
std::vector<uint32_t> GroupsOf(const GroupListings& listings, const std::string& name) {
  std::vector<uint32_t> groups;
  for (const GroupListings::Listing& listing : listings.Of(name)) {
    EXPECT_EQ(listing.name, name);
    groups.push_back(listing.group);
  }
  return groups;
}

// Group 0 holds b twice and must be reported for it once; a sits in groups 0 and 2 and must give
// both.
TEST(GroupListingsTest, EachNameWithEveryGroupThatHoldsItOnce) {
  const std::vector<NameGroup> groups = {
      {{"<<b>>", "<<a>>", "<<b>>"}, "one"},
      {{"<<c>>"}, "two"},
      {{"<<a>>", "<<a>>x"}, "three"},
  };
  const GroupListings listings(groups);
  struct Case {
    std::string name;
    std::vector<uint32_t> groups;
  };
  // The near misses check that names match whole: one listed name is the start of another, and
  // neither a name cut short nor the empty name finds anything.
  for (const Case& c : std::vector<Case>{{"<<a>>", {0, 2}},
                                         {"<<b>>", {0}},
                                         {"<<c>>", {1}},
                                         {"<<a>>x", {2}},
                                         {"<<a", {}},
                                         {"<<d>>", {}},
                                         {"", {}}}) {
    EXPECT_EQ(GroupsOf(listings, c.name), c.groups) << c.name;
  }
  // The span points into the temporary listings, which last until the end of this statement.
  EXPECT_TRUE(GroupListings({}).Of("<<a>>").empty());
}

// Row 0 is c, in groups 0 and 2; row 1 is x, in none; row 2 is a, in groups 0 and 2; row 3 is b,
// in group 2. The group starts are then 0, 2, 2, 5, which makes the middle group an empty range.
TEST(GroupListingsTest, RowsByGroupKeepRowOrderWithinEachGroup) {
  const std::vector<NameGroup> groups = {
      {{"<<a>>", "<<c>>"}, "one"}, {{}, "empty"}, {{"<<c>>", "<<b>>", "<<a>>"}, "three"}};
  const GroupListings listings(groups);
  // These spans point into listings, which has to stay alive until RowsByGroup has read them.
  std::vector<std::span<const GroupListings::Listing>> groupsOfRow;
  for (const char* name : {"<<c>>", "<<x>>", "<<a>>", "<<b>>"})
    groupsOfRow.push_back(listings.Of(name));
  const RowsByGroup rows(groupsOfRow, groups.size());
  // std::span has no equality operator, so the rows are copied into a vector to compare them.
  const auto rowsOf = [&](size_t group) {
    const std::span<const size_t> of = rows.Of(group);
    return std::vector<size_t>(of.begin(), of.end());
  };
  EXPECT_EQ(rowsOf(0), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(rowsOf(1), (std::vector<size_t>{}));
  EXPECT_EQ(rowsOf(2), (std::vector<size_t>{0, 2, 3}));
}

// The tables as the rule states them, with plain scans of the groups.
RankTables PlainTables(const TallyResult& result, const CounterOptions& options) {
  std::vector<std::string> keys;
  std::vector<int32_t> votes;
  for (const auto& [name, count] : result.votesByName) {
    keys.push_back(name);
    votes.push_back(count);
  }
  const bool inUse = options.nameListLoaded && options.useNameList;
  RankTables out;
  for (const size_t index : RankOrder(votes)) {
    // IsInAnyGroup answers true while the list is not in use, so no name is then marked as
    // unlisted.
    out.names.push_back({keys[index], votes[index], options.IsInAnyGroup(keys[index])});
  }
  // Adds the names that holds accepts, in ranking order. A rank is one more than the number of
  // rows already present with more votes, so 5, 3, 3, 1 gives 1, 2, 2, 4. Names come from most
  // votes to fewest, so a later row cannot change an earlier rank.
  const auto ranked = [&](RankedTable table, const auto& holds) {
    for (size_t n = 0; n < out.names.size(); ++n) {
      if (!holds(n)) continue;
      int32_t higher = 0;
      for (const RankedRow& row : table.rows)
        higher += out.names[row.name].votes > out.names[n].votes;
      table.rows.push_back({n, higher + 1});
    }
    return table;
  };
  for (size_t g = 0; g < options.groups.size(); ++g) {
    // IsInGroup scans the group itself, so this side of the comparison does not depend on the
    // listings under test.
    out.tables.push_back(ranked({options.groups[g].title, false, {}}, [&](size_t n) {
      return options.IsInGroup(out.names[n].name, static_cast<int32_t>(g));
    }));
  }
  out.tables.push_back(ranked({"Names not in any of the above groups", true, {}}, [&](size_t n) {
    return options.groups.empty() || (inUse && !out.names[n].listed);
  }));
  return out;
}

// Small ranges make the edge cases frequent: a group draws up to four names from eight and may
// repeat one, counts from 1 to 4 often tie, and n8 and n9 can be counted but never listed.
TEST(RankTablesTest, EqualThePlainRuleOnGeneratedLists) {
  // A fixed seed and plain remainders, rather than a library distribution, repeat the same rounds
  // on every run.
  std::mt19937 random(2006);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    CounterOptions options;
    // Each flag is clear in about a quarter of the rounds, so the list is also tested as not
    // loaded and as switched off.
    options.nameListLoaded = below(4) != 0;
    options.useNameList = below(4) != 0;
    const int groupCount = below(6);
    for (int g = 0; g < groupCount; ++g) {
      NameGroup group{{}, "group " + std::to_string(g)};
      for (int i = below(5); i > 0; --i)
        group.names.push_back("<<n" + std::to_string(below(8)) + ">>");
      options.groups.push_back(group);
    }
    TallyResult result;
    // A name drawn twice keeps its last count, so a round can hold fewer names than draws, or
    // none.
    for (int i = below(10); i > 0; --i)
      result.votesByName["<<n" + std::to_string(below(10)) + ">>"] = 1 + below(4);

    const RankTables built = BuildRankTables(result, options);
    const RankTables plain = PlainTables(result, options);

    SCOPED_TRACE("round " + std::to_string(round));
    // Asserted rather than expected: the loop below indexes built by plain's size and would run
    // past a shorter vector.
    ASSERT_EQ(built.names.size(), plain.names.size());
    for (size_t n = 0; n < plain.names.size(); ++n) {
      EXPECT_EQ(built.names[n].name, plain.names[n].name);
      EXPECT_EQ(built.names[n].votes, plain.names[n].votes);
      EXPECT_EQ(built.names[n].listed, plain.names[n].listed);
    }
    ASSERT_EQ(built.tables.size(), plain.tables.size());
    for (size_t t = 0; t < plain.tables.size(); ++t) {
      EXPECT_EQ(built.tables[t].title, plain.tables[t].title);
      EXPECT_EQ(built.tables[t].remainder, plain.tables[t].remainder);
      ASSERT_EQ(built.tables[t].rows.size(), plain.tables[t].rows.size()) << "table " << t;
      for (size_t r = 0; r < plain.tables[t].rows.size(); ++r) {
        EXPECT_EQ(built.tables[t].rows[r].name, plain.tables[t].rows[r].name);
        EXPECT_EQ(built.tables[t].rows[r].rank, plain.tables[t].rows[r].rank);
      }
    }
  }
}

}  // namespace
