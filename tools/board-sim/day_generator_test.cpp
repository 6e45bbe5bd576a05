// The generated day: reproducible for a seed, consistent counters, and every
// planted kind present and judged as planted.
#include "tools/board-sim/day_generator.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "tools/board-sim/board_order.h"
#include "tools/board-sim/ground_truth.h"
#include "tools/board-sim/page_layout.h"

namespace boardsim {
namespace {

// All other options keep their defaults: 6 vote threads of 300 posts, 40 names in 4 groups,
// neither patterns nor rings.
GeneratorOptions Defaults(uint64_t seed = 1, CivilDate date = {2006, 3, 5}) {
  GeneratorOptions o;
  o.seed = seed;
  o.date = date;
  return o;
}

// Every page the day serves, concatenated, and the truth of the default count.
std::string Everything(const SimDay& day) {
  // Comparing the served text rather than the structures also covers the rendering, and the truth
  // appended below covers the verdicts.
  std::string all = RenderIndex(day, kWholeDay) + RenderNameList(day);
  for (const SimThread& thread : day.threads) all += RenderThreadPage(day, thread, kWholeDay);
  return all + TruthToJson(DeriveTruth(day, {DefaultMaxNamesPerVote(day.date), true})).dump();
}

// Seed and date are changed one at a time, so each must influence the day by itself. The equal
// case generates the day anew, which would expose any state kept between two calls.
TEST(BoardSimDayTest, SameOptionsGiveTheSameDayAndOthersDiffer) {
  const std::string first = Everything(GenerateDay(Defaults(1)));
  EXPECT_EQ(Everything(GenerateDay(Defaults(1))), first);
  EXPECT_NE(Everything(GenerateDay(Defaults(2))), first);
  EXPECT_NE(Everything(GenerateDay(Defaults(1, {2006, 3, 6}))), first);
}

// Each entry breaks a single limit and leaves the rest at valid defaults, so the exception can
// only come from that option. Seven names fail because the default 4 groups need 2 x 4 = 8.
TEST(BoardSimDayTest, RejectsOptionsOutsideTheirLimits) {
  const auto with = [](auto change) {
    GeneratorOptions o = Defaults();
    change(o);
    return o;
  };
  const GeneratorOptions bad[] = {
      with([](GeneratorOptions& o) { o.voteThreads = 0; }),
      with([](GeneratorOptions& o) { o.voteThreads = 51; }),
      with([](GeneratorOptions& o) { o.postsPerThread = 19; }),
      with([](GeneratorOptions& o) { o.postsPerThread = 1001; }),
      with([](GeneratorOptions& o) { o.groups = 1; }),
      with([](GeneratorOptions& o) { o.names = 7; }),
      with([](GeneratorOptions& o) {
        o.date = {2006, 2, 30};
      }),
  };
  for (const GeneratorOptions& o : bad) EXPECT_THROW(GenerateDay(o), std::invalid_argument);
}

// One configuration of the counter test, in the order used by the braces in the instantiation at
// its end.
struct Sizes {
  int voteThreads, postsPerThread, names, groups;
};

class BoardSimCountersTest : public testing::TestWithParam<Sizes> {};

// Checks the truth against itself for several limits, with and without the name list: the vote
// classes must add up to the total, and the votes by name must match a recount from the posts.
TEST_P(BoardSimCountersTest, CountersAddUpForEveryConfiguration) {
  const Sizes s = GetParam();
  GeneratorOptions o = Defaults(11);
  o.voteThreads = s.voteThreads;
  o.postsPerThread = s.postsPerThread;
  o.names = s.names;
  o.groups = s.groups;
  const SimDay day = GenerateDay(o);
  for (const int limit : {-1, 0, 1, 3, 8}) {
    for (const bool list : {true, false}) {
      const Truth t = DeriveTruth(day, {limit, list});
      // Every vote falls into exactly one of the four classes; a vote counted twice or in none
      // breaks the sum.
      EXPECT_EQ(t.totalVotes,
                t.invalidTimeVotes + t.repeatedCodeVotes + t.tooManyNamesVotes + t.validVotes);
      long namesOfValidVotes = 0;
      long validVotes = 0;
      // Walks through all threads, not only the counted ones, so a valid verdict in a decoy or
      // previous-day thread would make this recount exceed the truth's own number.
      for (size_t th = 0; th < day.threads.size(); ++th) {
        for (size_t p = 0; p < day.threads[th].posts.size(); ++p) {
          if (t.verdicts[th][p] != Verdict::kValid) continue;
          ++validVotes;
          // A valid vote with three names adds three here and must add three to the sum over
          // votesByName. A valid vote without names adds to validVotes only.
          namesOfValidVotes += static_cast<long>(day.threads[th].posts[p].names.size());
        }
      }
      long sum = 0;
      for (const auto& [name, votes] : t.votesByName) sum += votes;
      EXPECT_EQ(sum, namesOfValidVotes);
      EXPECT_EQ(validVotes, t.validVotes);
    }
  }
}

// The default size, the smallest one allowed (1 thread, 20 posts, 2 groups of 2 names), a small
// one in between, and the largest at every limit.
INSTANTIATE_TEST_SUITE_P(Sizes, BoardSimCountersTest,
                         testing::Values(Sizes{6, 300, 40, 4}, Sizes{1, 20, 4, 2},
                                         Sizes{2, 40, 10, 3}, Sizes{50, 1000, 500, 26}));

// Checks the choice of threads from two sides: the truth must count exactly the contest threads,
// and the index must list them ahead of the earlier vote threads.
TEST(BoardSimDayTest, OnlyTheContestDaysVoteThreadsAreCounted) {
  const SimDay day = GenerateDay(Defaults());
  const Truth truth = DeriveTruth(day, {8, true});
  std::vector<size_t> contest;
  for (size_t t = 0; t < day.threads.size(); ++t) {
    if (day.threads[t].role == ThreadRole::kContestVote) contest.push_back(t);
  }
  EXPECT_EQ(contest.size(), 6u);
  // The vectors are compared in order, so creating the contest threads in another order would fail
  // here even if the same ones were counted.
  EXPECT_EQ(truth.countedThreads, contest);  // created in the order of their last posts

  // The index lists the previous-day thread after every contest thread and an
  // older vote thread after it; vote threads' last posts are all distinct.
  std::vector<ThreadRole> voteRoles;
  std::set<DayTime> lastTimes;
  for (const size_t t : IndexOrder(day, kWholeDay)) {
    // Decoys and unrelated threads can stand anywhere among the vote threads in the index, so they
    // are skipped before positions are compared.
    if (!day.threads[t].voteTitle) continue;
    voteRoles.push_back(day.threads[t].role);
    // insert reports false for a time already present. Two vote threads with one last-post time
    // would leave their order in the index to a tie.
    EXPECT_TRUE(lastTimes.insert(day.threads[t].posts.back().time).second);
  }
  // Six contest threads, one of the previous day and two older ones. Asserted rather than
  // expected, because the lines below index into the vector.
  ASSERT_EQ(voteRoles.size(), 9u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(voteRoles[i], ThreadRole::kContestVote);
  EXPECT_EQ(voteRoles[6], ThreadRole::kPreviousDayVote);
  EXPECT_EQ(voteRoles[7], ThreadRole::kOlderVote);
  const SimThread& last = day.threads[contest.back()];
  EXPECT_GE(last.posts.back().time, kSecondsPerDay);  // ends on the next day
}

// Compares two independent statements about a post: the verdict its plant announced and the one
// DeriveTruth works out. A kind missing from the day fails as well, so a plant that silently found
// no free post is noticed.
TEST(BoardSimDayTest, EveryPlantedKindOccursAndIsJudgedAsPlanted) {
  const std::set<std::string> required = {"repeat-first-use",
                                          "repeat-in-thread",
                                          "repeat-across-threads",
                                          "invalid-time-first-use",
                                          "repeat-after-invalid-time",
                                          "too-many-names-first-use",
                                          "repeat-after-too-many-names",
                                          "thread-order-first-use",
                                          "repeat-in-later-ending-thread",
                                          "long-code-first-use",
                                          "long-code-same-first-18-bytes",
                                          "long-code-differs-in-byte-17",
                                          "long-code-differs-in-byte-18",
                                          "short-code-first-use",
                                          "short-code-same-following-bytes",
                                          "short-code-other-following-bytes",
                                          "previous-day-post",
                                          "post-at-00:59:59",
                                          "post-at-01:00:00",
                                          "post-at-23:00:00",
                                          "post-at-23:00:59",
                                          "post-at-23:01:00",
                                          "post-at-23:30:00",
                                          "next-day-post",
                                          "next-day-last-post",
                                          "plain-count-over-limit",
                                          "group-over-limit",
                                          "two-group-name-over-limit",
                                          "two-group-name-at-limit",
                                          "names-outside-list",
                                          "nbsp-name-listed-with-entity",
                                          "nbsp-name",
                                          "double-nbsp-name",
                                          "nbsp-and-blank-same-name",
                                          "same-name-twice",
                                          "break-inside-name",
                                          "name-without-at-sign",
                                          "name-not-in-list",
                                          "code-without-name",
                                          "bracket-before-code",
                                          "no-code",
                                          "brackets-without-dash",
                                          "dash-after-brackets",
                                          "code-from-previous-day-thread",
                                          "code-from-older-thread",
                                          "code-from-decoy-thread",
                                          "uncounted-thread-post"};
  for (const CivilDate date : {CivilDate{2006, 3, 5}, CivilDate{2006, 9, 30}}) {
    const SimDay day = GenerateDay(Defaults(1, date));
    std::map<std::string, int> found;
    for (const Plant& plant : day.plants) ++found[plant.kind];
    // operator[] creates a zero for an absent kind, so a missing one fails with its name in the
    // message.
    for (const std::string& kind : required) EXPECT_GT(found[kind], 0) << kind;
    // Both planted limits are exercised.
    std::set<int> limits;
    for (const Plant& plant : day.plants) {
      if (plant.kind == "plain-count-over-limit") limits.insert(plant.minLimit);
    }
    EXPECT_EQ(limits, (std::set<int>{1, 8}));

    for (const int limit : {0, 1, 8}) {
      for (const bool list : {true, false}) {
        const Truth truth = DeriveTruth(day, {limit, list});
        for (const Plant& plant : day.plants) {
          // A plant speaks only for limits within its inclusive range. The vote at 01:00:00 is
          // planted from limit 1 up, so it is checked at 1 and 8 but not at 0; the one at 00:59:59
          // is checked at all three.
          if (limit < plant.minLimit || limit > plant.maxLimit) continue;
          const Verdict expected = list ? plant.withList : plant.withoutList;
          EXPECT_EQ(truth.verdicts[plant.thread][plant.post], expected)
              << plant.kind << " limit " << limit << " list " << list << ": got "
              << VerdictName(truth.verdicts[plant.thread][plant.post]) << ", planted "
              << VerdictName(expected);
        }
        // Guards against a comparison that passes on a day where a whole class of verdicts never
        // occurs.
        EXPECT_GT(truth.repeatedCodeVotes, 0);
        EXPECT_GT(truth.invalidTimeVotes, 0);
        EXPECT_GT(truth.validVotes, 0);
        if (limit > 0) {
          EXPECT_GT(truth.tooManyNamesVotes, 0);
        }
      }
    }
  }
}

// Checks how a name's text in a vote relates to its stored form, and that the list contains the
// special names the plants need.
TEST(BoardSimDayTest, NamesWithEntitiesAreStoredWithBlanks) {
  const SimDay day = GenerateDay(Defaults());
  int spaced = 0;
  for (const SimName& name : day.names) {
    // Stepping on by the six bytes of the entity counts two adjacent ones as two.
    const size_t entities = [&] {
      size_t n = 0;
      for (size_t at = name.voteText.find("&nbsp;"); at != std::string::npos;
           at = name.voteText.find("&nbsp;", at + 6)) {
        ++n;
      }
      return n;
    }();
    if (entities == 0) {
      EXPECT_EQ(name.stored, "<<" + name.voteText + ">>");
      continue;
    }
    ++spaced;
    EXPECT_EQ(name.stored.find("&nbsp;"), std::string::npos);
    // The enclosing marks add 4 bytes, and each entity shrinks from 6 bytes to a single blank. For
    // "a&nbsp;b", 8 bytes, that gives 8 + 4 - 5 = 7, the length of "<<a b>>".
    EXPECT_EQ(name.stored.size(), name.voteText.size() + 4 - 5 * entities);
  }
  EXPECT_EQ(spaced, 3);
  // One name stands in two groups.
  std::map<std::string, int> groupsOf;
  // The set drops repeated texts within a group, so the count is the number of groups a name
  // stands in, not the number of its list entries.
  for (const SimGroup& group : day.groups) {
    for (const std::string& text :
         std::set<std::string>(group.listTexts.begin(), group.listTexts.end())) {
      ++groupsOf[text];
    }
  }
  int inTwo = 0;
  for (const auto& [text, count] : groupsOf) inTwo += count == 2 ? 1 : 0;
  EXPECT_EQ(inTwo, 1);
}

// Board IDs are one poster's for the day: the valid votes of the day's own
// posters never share one, while each pattern's posters share theirs as
// planted; every pattern post is a valid vote on a day counted with the
// list and eight names.
// The rings keep the sizes seen on the board: 30 codes each, a new board ID
// a post; the spread ring through the day, the decoy ring and its 4 decoy
// names of 12 votes within 80 minutes, with chatter that takes the traffic
// there 8 to 11 % above the board's rate; and the honest broadcast moment,
// minutes long, several times the rate, one name on more votes than any.
TEST(BoardSimDayTest, RingsAndTheBroadcastMomentKeepTheirSizes) {
  // Several seeds, because times, names and posters are random and a size could be right by chance
  // for one of them.
  for (const uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GeneratorOptions o = Defaults(seed, {2006, 7, 1});
    o.voteThreads = 16;
    o.postsPerThread = 900;
    o.rings = true;
    const SimDay day = GenerateDay(o);
    const Truth truth = DeriveTruth(day, {8, true});
    std::map<std::string, const PatternPlant*> byKind;
    // The pointers refer into day.patterns, which is const and outlives the map. The map keeps one
    // pattern per kind.
    for (const PatternPlant& pattern : day.patterns) byKind[pattern.kind] = &pattern;
    // (No chatter where the ring and its decoys reach 8 % alone.)
    for (const char* kind : {"spread-ring", "decoy-ring", "ring-decoys", "broadcast-moment"}) {
      ASSERT_TRUE(byKind.count(kind)) << kind;
    }
    const auto post = [&](const PatternPlant::Post& at) -> const SimPost& {
      return day.threads[at.thread].posts[at.post];
    };
    // Takes the first and last listed post, so it relies on a pattern listing its posts in order
    // of time.
    const auto span = [&](const PatternPlant& p) {
      return post(p.posts.back()).time - post(p.posts.front()).time;
    };
    for (const char* kind : {"spread-ring", "decoy-ring"}) {
      const PatternPlant& ring = *byKind[kind];
      ASSERT_EQ(ring.posts.size(), 30u) << kind;
      std::set<std::string> ids;
      std::map<std::string, int> named;
      for (const auto& at : ring.posts) {
        EXPECT_EQ(truth.verdicts[at.thread][at.post], Verdict::kValid) << kind;
        ids.insert(post(at).posterId);
        for (const std::string& name : post(at).names) ++named[name];
      }
      // As many IDs as posts means that no two votes of the ring share one.
      EXPECT_EQ(ids.size(), 30u) << kind;
      int core = 0;
      // A name counted 30 times over the ring's 30 votes belongs to its core; at least two such
      // names must exist, whatever else the votes contain.
      for (const auto& [name, count] : named) core += count == 30;
      EXPECT_GE(core, 2) << kind;
    }
    EXPECT_GE(span(*byKind["spread-ring"]), 12 * 3600);
    EXPECT_LE(span(*byKind["decoy-ring"]), 80 * 60);
    std::map<std::string, int> decoys;
    // A decoy vote is assigned to its first name; the four names with 12 votes each make the 48
    // used in the traffic check below.
    for (const auto& at : byKind["ring-decoys"]->posts) ++decoys[post(at).names.front()];
    ASSERT_EQ(decoys.size(), 4u);
    for (const auto& [name, count] : decoys) EXPECT_EQ(count, 12);
    // The contest's posts through the window, and those 80 minutes' extra.
    const double rate = 16.0 * 900 / (22 * 3600) * 80 * 60;
    // With 16 threads of 900 posts, 14400 posts over 22 hours make about 873 in 80 minutes. The
    // ring's 30 and the decoys' 48 votes are 78, or 8.9 %, already between 8 and 11 %; chatter is
    // added to the sum only when the day has any. One post of slack on either side allows for
    // rounding.
    const double extra =
        30 + 48 +
        (byKind.count("ring-chatter") ? static_cast<double>(byKind["ring-chatter"]->posts.size())
                                      : 0);
    EXPECT_GE(extra, 0.08 * rate - 1);
    EXPECT_LE(extra, 0.11 * rate + 1);
    const PatternPlant& moment = *byKind["broadcast-moment"];
    // planted is false for an honest lookalike, which tells it apart from the rings in the same
    // list.
    EXPECT_FALSE(moment.planted);
    EXPECT_LE(span(moment), 5 * 60);
    // Three times the average rate over three minutes: 3 x 0.182 x 180 is about 98.2, so at least
    // 99 posts, all within the five minutes allowed above.
    EXPECT_GE(static_cast<double>(moment.posts.size()), 3 * 16.0 * 900 / (22 * 3600) * 3 * 60);
    std::map<std::string, int> momentNames;
    size_t chatter = 0;
    for (const auto& at : moment.posts) {
      // A post without a code key is no vote, so this counts the talk that accompanies the moment.
      chatter += !post(at).codeKey;
      for (const std::string& name : post(at).names) ++momentNames[name];
    }
    EXPECT_GT(chatter, moment.posts.size() / 5);
    std::vector<int> counts;
    for (const auto& [name, count] : momentNames) counts.push_back(count);
    // Sorting through reverse iterators puts the largest count first, so counts[0] and counts[1]
    // are the two leading names. The size check that follows keeps both indices valid.
    std::sort(counts.rbegin(), counts.rend());
    ASSERT_GE(counts.size(), 10u);
    EXPECT_GT(counts[0], 2 * counts[1]);
  }
}

// Checks each planted pattern by the trait that defines it, such as a shared ID or regular steps,
// and then that the day's other voters show no shared IDs that could be mistaken for one.
TEST(BoardSimDayTest, PatternsArePlantedWithTheirPostersAndListed) {
  for (const uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GeneratorOptions o = Defaults(seed, {2006, 7, 1});
    o.patterns = true;
    const SimDay day = GenerateDay(o);
    const Truth truth = DeriveTruth(day, {8, true});
    std::map<std::string, std::vector<const PatternPlant*>> byKind;
    // Remembers every post that belongs to a pattern, so the check of ordinary voters below can
    // leave them out.
    std::set<std::pair<size_t, size_t>> inPatterns;
    for (const PatternPlant& pattern : day.patterns) {
      byKind[pattern.kind].push_back(&pattern);
      for (const auto& at : pattern.posts) {
        inPatterns.insert({at.thread, at.post});
        EXPECT_EQ(truth.verdicts[at.thread][at.post], Verdict::kValid) << pattern.kind;
      }
    }
    for (const char* kind : {"one-identity", "burst", "same-ballot", "clockwork", "code-shape",
                             "broadcast-surge", "shared-network", "favourite-alone"}) {
      // Exactly one pattern of each kind; the checks below read element 0 without testing again.
      ASSERT_EQ(byKind[kind].size(), 1u) << kind;
      EXPECT_GE(byKind[kind][0]->posts.size(), 4u) << kind;
    }
    const auto post = [&](const PatternPlant::Post& at) -> const SimPost& {
      return day.threads[at.thread].posts[at.post];
    };
    const auto idsOf = [&](const char* kind) {
      std::set<std::string> ids;
      for (const auto& at : byKind[kind][0]->posts) ids.insert(post(at).posterId);
      return ids;
    };
    EXPECT_EQ(idsOf("one-identity").size(), 1u);
    EXPECT_EQ(idsOf("shared-network").size(), 1u);
    // The opposite of the two above: in a burst every post comes from a different ID.
    EXPECT_EQ(idsOf("burst").size(), byKind["burst"][0]->posts.size());
    const auto& network = byKind["shared-network"][0]->posts;
    // The votes from one network lie at least an hour apart, so the shared ID, not their closeness
    // in time, links them.
    for (size_t i = 1; i < network.size(); ++i) {
      EXPECT_GE(post(network[i]).time - post(network[i - 1]).time, 3600);
    }
    const auto& clock = byKind["clockwork"][0]->posts;
    for (size_t i = 2; i < clock.size(); ++i) {
      // The first two posts set the step, and each later gap may differ from it by at most 4
      // seconds. The loop starts at 2 because the first gap is the measure itself.
      const DayTime step = post(clock[1]).time - post(clock[0]).time;
      EXPECT_NEAR(post(clock[i]).time - post(clock[i - 1]).time, step, 4);
    }
    std::map<std::string, int> validVotesOfId;
    for (const size_t t : truth.countedThreads) {
      for (size_t p = 0; p < day.threads[t].posts.size(); ++p) {
        if (truth.verdicts[t][p] != Verdict::kValid || inPatterns.count({t, p})) continue;
        // The first valid vote of an ID raises its count to 1, a second would give 2 and fail.
        // AssignPosters gives two votes the same poster only when they carry the same code key.
        EXPECT_EQ(++validVotesOfId[day.threads[t].posts[p].posterId], 1)
            << "thread " << t << " post " << p;
      }
    }
    const nlohmann::ordered_json json = TruthToJson(truth);
    ASSERT_EQ(json["patterns"].size(), day.patterns.size());
    EXPECT_EQ(json["patterns"][0]["posts"][0]["thread"],
              day.threads[day.patterns[0].posts[0].thread].key);
    // The JSON names a thread by its key and numbers posts from 1, while the day uses indices from
    // 0, so post 0 appears as 1.
    EXPECT_EQ(json["patterns"][0]["posts"][0]["post"], day.patterns[0].posts[0].post + 1);
  }
  // Without the option the truth says nothing of patterns.
  EXPECT_FALSE(TruthToJson(DeriveTruth(GenerateDay(Defaults()), {8, true})).contains("patterns"));
}

}  // namespace
}  // namespace boardsim
