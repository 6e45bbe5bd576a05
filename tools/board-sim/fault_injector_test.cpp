// Fault settings and the choice of the requests that fail.
#include "tools/board-sim/fault_injector.h"

#include <gtest/gtest.h>

#include <vector>

namespace boardsim {
namespace {

// Covers the number rule from both sides: 404 is read as a status, while the 1 after "trickle" and
// the 0 after "status" are rates. Kinds other than status keep the default 503, which their
// canonical text leaves out.
TEST(BoardSimFaultTest, ParsesSettingsInAnyOrderWithDefaults) {
  struct Case {
    const char* text;
    FaultKind kind;
    int status;
    double rate;
    FaultPaths paths;
    const char* canonical;
  } cases[] = {
      {"none", FaultKind::kNone, 503, 1.0, FaultPaths::kAll, "none"},
      {"status", FaultKind::kStatus, 503, 1.0, FaultPaths::kAll, "status 503 1 all"},
      {"status 503 1.0 threads", FaultKind::kStatus, 503, 1.0, FaultPaths::kThreads,
       "status 503 1 threads"},
      {"  status threads 0.25 404 ", FaultKind::kStatus, 404, 0.25, FaultPaths::kThreads,
       "status 404 0.25 threads"},
      {"stall index", FaultKind::kStall, 503, 1.0, FaultPaths::kIndex, "stall 1 index"},
      {"reset 0.5", FaultKind::kReset, 503, 0.5, FaultPaths::kAll, "reset 0.5 all"},
      {"trickle 1 namelist", FaultKind::kTrickle, 503, 1.0, FaultPaths::kNameList,
       "trickle 1 namelist"},
      {"status 0", FaultKind::kStatus, 503, 0.0, FaultPaths::kAll, "status 503 0 all"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto setting = ParseFaultSetting(c.text, &error);
    // The checks below dereference the setting, so a failed parse has to end the test here.
    ASSERT_TRUE(setting) << c.text << ": " << error;
    EXPECT_EQ(setting->kind, c.kind) << c.text;
    EXPECT_EQ(setting->status, c.status) << c.text;
    EXPECT_DOUBLE_EQ(setting->rate, c.rate) << c.text;
    EXPECT_EQ(setting->paths, c.paths) << c.text;
    EXPECT_EQ(FormatFaultSetting(*setting), c.canonical);
    // Canonical text must itself parse, and the null error pointer must be accepted.
    EXPECT_TRUE(ParseFaultSetting(FormatFaultSetting(*setting), nullptr)) << c.canonical;
  }
}

TEST(BoardSimFaultTest, RejectsBadSettingsWithAReason) {
  // Each text fails for its own reason: "stall 50" is too small for a status and too large for a
  // rate, "status 100" is taken as a status but lies below 200, and "none" allows no further word.
  for (const char* text : {"", "  ", "explode", "none 1", "status 600", "status 1.5", "status -0.5",
                           "status somewhere", "stall 50", "status 100"}) {
    std::string error;
    EXPECT_FALSE(ParseFaultSetting(text, &error)) << "'" << text << "'";
    EXPECT_FALSE(error.empty()) << "'" << text << "'";
  }
}

// Builds a new injector on each call, so numbering restarts at 0 and element i tells whether
// request i failed.
std::vector<bool> Failures(uint64_t seed, FaultSetting setting, PageClass page, int count) {
  FaultInjector faults(seed, setting);
  std::vector<bool> out;
  for (int i = 0; i < count; ++i) out.push_back(faults.Decide(page).kind != FaultKind::kNone);
  return out;
}

TEST(BoardSimFaultTest, PathsSelectThePagesAFaultHits) {
  const struct {
    FaultPaths paths;
    bool index, thread, nameList;
  } cases[] = {
      {FaultPaths::kAll, true, true, true},
      {FaultPaths::kIndex, true, false, false},
      {FaultPaths::kThreads, false, true, false},
      {FaultPaths::kNameList, false, false, true},
  };
  for (const auto& c : cases) {
    // At rate 1 the draw spares nothing, so one request per page class shows the effect of the
    // path set alone.
    const FaultSetting setting{FaultKind::kReset, 503, 1.0, c.paths};
    EXPECT_EQ(Failures(1, setting, PageClass::kIndex, 1)[0], c.index);
    EXPECT_EQ(Failures(1, setting, PageClass::kThread, 1)[0], c.thread);
    EXPECT_EQ(Failures(1, setting, PageClass::kNameList, 1)[0], c.nameList);
  }
}

TEST(BoardSimFaultTest, ShareIsReproducibleFromSeedAndRequestNumber) {
  const FaultSetting half{FaultKind::kStatus, 503, 0.5, FaultPaths::kAll};
  const auto a = Failures(42, half, PageClass::kThread, 2000);
  EXPECT_EQ(Failures(42, half, PageClass::kThread, 2000), a);
  EXPECT_NE(Failures(43, half, PageClass::kThread, 2000), a);
  // About 1000 of 2000 requests should fail at rate 0.5. The standard deviation is roughly 22, so
  // a margin of 150 is wide, and the fixed seed makes the count the same on each run.
  const long failed = std::count(a.begin(), a.end(), true);
  EXPECT_GT(failed, 850);
  EXPECT_LT(failed, 1150);

  // The ends of the range must be exact rather than approximate: rate 0 hits no request and rate 1
  // hits all 500.
  const auto none =
      Failures(42, {FaultKind::kStatus, 503, 0.0, FaultPaths::kAll}, PageClass::kThread, 500);
  EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
  const auto all =
      Failures(42, {FaultKind::kStatus, 503, 1.0, FaultPaths::kAll}, PageClass::kThread, 500);
  EXPECT_EQ(std::count(all.begin(), all.end(), true), 500);
}

TEST(BoardSimFaultTest, RequestsThatAFaultSparesStillTakeANumber) {
  // Request 1 of the run is the same request whether or not request 0 was
  // one the fault could hit.
  const FaultSetting threads{FaultKind::kStatus, 503, 0.5, FaultPaths::kThreads};
  FaultInjector a(5, threads);
  FaultInjector b(5, threads);
  // Request 0 is an index page for one injector, which a threads fault passes over, and a thread
  // page for the other. Both must stand at number 1 afterwards.
  a.Decide(PageClass::kIndex);
  b.Decide(PageClass::kThread);
  // If the skipped request took no number, the two sequences would be shifted by one, and at rate
  // 0.5 fifty comparisons would almost surely show it.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(a.Decide(PageClass::kThread).kind, b.Decide(PageClass::kThread).kind);
  }
}

TEST(BoardSimFaultTest, SetReplacesTheFault) {
  FaultInjector faults(1, {FaultKind::kStall, 503, 1.0, FaultPaths::kAll});
  EXPECT_EQ(faults.Decide(PageClass::kIndex).kind, FaultKind::kStall);
  // A default setting has kind kNone, so this switches the fault off on a live injector.
  faults.Set(FaultSetting{});
  EXPECT_EQ(faults.Decide(PageClass::kIndex).kind, FaultKind::kNone);
  EXPECT_EQ(faults.Get().kind, FaultKind::kNone);
}

}  // namespace
}  // namespace boardsim
