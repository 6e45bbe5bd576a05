// Reloads of an unchanged simulated day, the second asked conditionally:
// every byte of the log and of every output equals that of a full reload,
// while the board answers "not modified" for every page held, and a board
// that names no version is fetched in full as before.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/env.h"
#include "board/page_fetcher.h"
#include "counting/counter_session.h"
#include "counting/vote_audit.h"
#include "report/audit_page.h"
#include "report/count_report.h"
#include "report/result_csv.h"
#include "report/result_json.h"
#include "tests/support/child_process.h"
#include "tests/support/contest_options.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/output_capture.h"
#include "tests/support/test_env.h"
#include "tests/support/written_output.h"

namespace {

const std::vector<std::string> kDay = {
    "--seed", "19", "--date", "2006/07/01", "--vote-threads", "5", "--posts-per-thread", "300"};

std::string Control(const std::string& address, const std::string& path) {
  httplib::Client client(address);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  const auto response = client.Get(path);
  return response && response->status == 200 ? response->body : "no answer";
}

// What a front end shows of one forced reload: the job's log with the
// board's address and the counter's figures taken out, and every output of
// the count that follows.
struct Shown {
  std::string log;
  std::string ranklist, audit, json, csv;
};

// The counter's fields, "%3dK" and four backspaces, each as one mark.
std::string WithoutCounterFigures(std::string log) {
  std::string out;
  for (size_t at = 0; at < log.size();) {
    const size_t mark = log.find("K\b\b\b\b", at);
    if (mark == std::string::npos || mark < 3) {
      out += log.substr(at);
      break;
    }
    out += log.substr(at, mark - 3 - at);
    if (!out.ends_with("[counter]")) out += "[counter]";
    at = mark + 5;
  }
  return out;
}

std::string WithoutAddress(std::string text, const std::string& address) {
  for (size_t at = text.find(address); at != std::string::npos; at = text.find(address, at)) {
    text.replace(at, address.size(), "BOARD");
  }
  return text;
}

Shown ReloadAndCount(CounterSession& session, const std::string& address) {
  Shown shown;
  {
    StdoutCapture capture;
    EXPECT_TRUE(session.RunReloadJob(true));
    shown.log = WithoutAddress(WithoutCounterFigures(capture.Finish()), address);
  }
  VoteAudit audit;
  CounterOptions options;
  const TallyResult result = session.Count(session.LiveCache(), &options, &audit);
  const CountReport report{session.LiveCache(), options, result, audit, address};
  shown.ranklist = Written([&](std::FILE* f) { return result.WriteHtml(f, options); });
  shown.audit =
      WithoutAddress(Written([&](std::FILE* f) { return WriteAuditPage(f, report); }), address);
  shown.json =
      WithoutAddress(Written([&](std::FILE* f) { return WriteResultJson(f, report); }), address);
  shown.csv = Written([&](std::FILE* f) { return WriteResultCsv(f, result, options); });
  return shown;
}

void ExpectSameBytes(const Shown& a, const Shown& b) {
  EXPECT_EQ(a.log, b.log);
  EXPECT_EQ(a.ranklist, b.ranklist);
  EXPECT_EQ(a.audit, b.audit);
  EXPECT_EQ(a.json, b.json);
  EXPECT_EQ(a.csv, b.csv);
}

class ConditionalReloadTest : public testing::Test {
 protected:
  ConditionalReloadTest() : zone_("JST-9"), clock_(At(2006, 7, 1, 23, 30, 0)) {}
  ScopedTimeZone zone_;
  FixedLocalClock clock_;
};

TEST_F(ConditionalReloadTest, UnchangedDayReloadsWithTheBytesOfAFullReload) {
  BoardSimulator sim(kDay);
  ASSERT_FALSE(sim.address().empty());
  Env env;
  PointAt(env, sim.address());
  env.clock = clock_;
  CounterSession session(env, SimulatedDayOptions());
  const Shown full = ReloadAndCount(session, sim.address());
  EXPECT_EQ(Control(sim.address(), "/control/conditional"), "asked 0\nnot modified 0\n");
  ASSERT_NE(full.log.find("Loading succeeded"), std::string::npos) << full.log;
  const size_t threads = session.LiveCache().threads.size();
  ASSERT_GT(threads, 2u);

  const Shown conditional = ReloadAndCount(session, sim.address());
  // The index and every thread held; the name list is not fetched again.
  const std::string held = std::to_string(threads + 1);
  EXPECT_EQ(Control(sim.address(), "/control/conditional"),
            "asked " + held + "\nnot modified " + held + "\n");

  // The same day from a board that names no version: fetched in full every
  // time, with the same bytes (the name list, once loaded, is not fetched
  // again either way).
  BoardSimulator plain([] {
    std::vector<std::string> args = kDay;
    args.push_back("--no-validators");
    return args;
  }());
  ASSERT_FALSE(plain.address().empty());
  Env plainEnv;
  PointAt(plainEnv, plain.address());
  plainEnv.clock = clock_;
  CounterSession plainSession(plainEnv, SimulatedDayOptions());
  const Shown first = ReloadAndCount(plainSession, plain.address());
  const Shown second = ReloadAndCount(plainSession, plain.address());
  ExpectSameBytes(first, full);
  ExpectSameBytes(second, conditional);
  EXPECT_EQ(conditional.ranklist, full.ranklist);
  EXPECT_EQ(conditional.audit, full.audit);
  EXPECT_EQ(Control(plain.address(), "/control/conditional"), "asked 0\nnot modified 0\n");
}

}  // namespace
