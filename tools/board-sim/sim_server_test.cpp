// The server against real clients on loopback: pages, 404s, each fault mode,
// the control endpoint and live mode. Every wait has a deadline.
#include "tools/board-sim/sim_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "tools/board-sim/board_order.h"
#include "tools/board-sim/day_generator.h"
#include "tools/board-sim/ground_truth.h"
#include "tools/board-sim/page_layout.h"
#include "tools/board-sim/testing/raw_connection.h"

namespace boardsim {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testing_support::RawConnection;

// The date given here, 5 March 2006, decides which name list exists: /a06/p0305.html is served and
// /a06/p0306.html is a 404.
SimDay SmallDay() {
  return GenerateDay(GeneratorOptions{3, {2006, 3, 5}, 2, 20, 8, 2});
}

// True once the blank line that ends the headers has come; body bytes may already follow it.
bool HeadersDone(const std::string& s) {
  return s.find("\r\n\r\n") != std::string::npos;
}

class BoardSimServerTest : public testing::Test {
 protected:
  // Callable again within a test, but only after StopPromptly(): assigning faults_ destroys the
  // old injector, which a server still running refers to.
  void Start(ServeOptions options = {}, FaultSetting fault = {}, uint64_t seed = 1) {
    day_ = SmallDay();
    truth_ = TruthToJson(DeriveTruth(day_, {8, true})).dump();
    faults_ = std::make_unique<FaultInjector>(seed, fault);
    server_ = std::make_unique<SimServer>(day_, truth_, options, *faults_);
    // Bind comes before the serving thread so that port_ is known and the socket already listens
    // when the first client connects. Port 0 takes any free port, so parallel runs don't collide.
    port_ = server_->Bind(0);
    ASSERT_GT(port_, 0);
    // The explicit async policy matters: a deferred task would not run Serve() until get(), and
    // the clients would wait for answers in vain.
    serving_ = std::async(std::launch::async, [this] { return server_->Serve(); });
  }

  // Stops the server and checks that it ends within a few seconds, whatever
  // connections are still open.
  void StopPromptly() {
    // Lets TearDown() follow a test that stopped the server itself; get() has by then used up the
    // future, so it must not be waited on again.
    if (!server_) return;
    server_->Stop();
    // The bounded wait comes first because get() alone would block for as long as Serve() runs.
    ASSERT_EQ(serving_.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(serving_.get());
    // Destroyed only after Serve() has returned, since the serving thread works on this object.
    server_.reset();
  }

  void TearDown() override { StopPromptly(); }

  // The two-second limits turn an answer that never comes into an empty result instead of a hung
  // test.
  httplib::Client Client() {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(2, 0);
    return client;
  }

  // Uses a fresh client for each call; -1 stands for no usable answer and so equals no expected
  // status.
  int StatusOf(const std::string& path) {
    auto client = Client();
    const auto res = client.Get(path.c_str());
    return res ? res->status : -1;
  }

  // Ends in a slash, so appending a post number gives the address of that post alone.
  std::string ThreadPath(size_t t) const { return kThreadPathPrefix + day_.threads[t].key + "/"; }

  SimDay day_;
  std::string truth_;
  // Declared before server_, so it is destroyed after it, as the server keeps only a reference to
  // the injector.
  std::unique_ptr<FaultInjector> faults_;
  std::unique_ptr<SimServer> server_;
  std::future<bool> serving_;
  int port_ = -1;
};

TEST_F(BoardSimServerTest, ServesThePagesAndNothingElse) {
  Start();
  auto client = Client();
  const auto index = client.Get(kIndexPath);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->body, RenderIndex(day_, kWholeDay));
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=Shift_JIS");
  const auto thread = client.Get(ThreadPath(0).c_str());
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->body, RenderThreadPage(day_, day_.threads[0], kWholeDay));
  const auto list = client.Get("/a06/p0305.html");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body, RenderNameList(day_));
  const auto truth = client.Get("/truth.json");
  ASSERT_TRUE(truth);
  EXPECT_EQ(truth->body, truth_);

  // Near misses as well as plain unknowns: the day after the contest, a key the day does not hold,
  // no key, and a cut-off extension.
  for (const char* path : {"/a06/p0306.html", "/test/read.cgi/vote/123/", "/vote/", "/",
                           "/test/read.cgi/vote/", "/a06/p0305.htm"}) {
    EXPECT_EQ(StatusOf(path), 404) << path;
  }
  // A page known to GET is a 404, not a 405, when posted to.
  const auto post = client.Post("/vote/subback.html", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 404);
}

// The address of one post, as the audit page links to it: that post's line
// alone on the thread's page; a post the thread does not hold is not found.
TEST_F(BoardSimServerTest, ServesOnePostByItsNumber) {
  Start();
  auto client = Client();
  const SimThread& thread = day_.threads[0];
  // Post numbers start at 1, so the count is also the last valid number and post N is posts[N -
  // 1].
  const size_t last = thread.posts.size();
  for (const size_t number : {size_t{1}, size_t{2}, last}) {
    const auto page = client.Get((ThreadPath(0) + std::to_string(number)).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << number;
    EXPECT_EQ(page->body, RenderPostPage(day_, thread, number, kWholeDay));
    EXPECT_NE(page->body.find(PostLine(day_.date, number, thread.posts[number - 1]) + "\n"),
              std::string::npos)
        << number;
    // First and last positions agree only when the tag occurs no more than once.
    EXPECT_EQ(page->body.find("<dt>"), page->body.rfind("<dt>")) << "one post only";
  }
  // Just below and just above the valid range, a number too large for 32 bits, digits followed by
  // a letter, and a valid number in an unknown thread.
  for (const std::string& path : {ThreadPath(0) + "0", ThreadPath(0) + std::to_string(last + 1),
                                  ThreadPath(0) + "99999999999", ThreadPath(0) + "12x",
                                  std::string("/test/read.cgi/vote/123/1")}) {
    EXPECT_EQ(StatusOf(path), 404) << path;
  }
}

TEST_F(BoardSimServerTest, MissingNameListIsNotFound) {
  ServeOptions options;
  options.missingNameList = true;
  Start(options);
  EXPECT_EQ(StatusOf("/a06/p0305.html"), 404);
  EXPECT_EQ(StatusOf(kIndexPath), 200);
}

TEST_F(BoardSimServerTest, StatusFaultHitsOnlyItsPages) {
  Start({}, FaultSetting{FaultKind::kStatus, 500, 1.0, FaultPaths::kThreads});
  auto client = Client();
  const auto thread = client.Get(ThreadPath(0).c_str());
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->status, 500);
  EXPECT_EQ(thread->body, "simulated fault: status 500\n");
  EXPECT_EQ(StatusOf(kIndexPath), 200);
  EXPECT_EQ(StatusOf("/a06/p0305.html"), 200);
  EXPECT_EQ(StatusOf("/truth.json"), 200);
}

// A busy answer names its Retry-After, and none when it is 0, as a board may give no hint.
TEST_F(BoardSimServerTest, BusyAnswerCarriesRetryAfterUnlessItIsZero) {
  // Covers no header, a chosen value and the default of 120 seconds.
  for (const int retryAfter : {0, 42, ServeOptions{}.retryAfterSeconds}) {
    SCOPED_TRACE(retryAfter);
    ServeOptions options;
    options.retryAfterSeconds = retryAfter;
    Start(options, FaultSetting{FaultKind::kStatus, 503, 1.0, FaultPaths::kAll});
    auto client = Client();
    const auto busy = client.Get(kIndexPath);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    // get_header_value gives an empty string for an absent header, so 0 expects "".
    EXPECT_EQ(busy->get_header_value("Retry-After"),
              retryAfter > 0 ? std::to_string(retryAfter) : "");
    StopPromptly();
  }
}

TEST_F(BoardSimServerTest, StallSendsTheHeadersThenNothingUntilStopped) {
  // The 503 in the setting plays no part in a stall: the status line checked below is 200.
  Start({}, FaultSetting{FaultKind::kStall, 503, 1.0, FaultPaths::kIndex});
  RawConnection raw(port_);
  ASSERT_TRUE(raw.Get(kIndexPath));
  ASSERT_TRUE(raw.ReadUntil(HeadersDone, milliseconds(3000)));
  EXPECT_EQ(raw.received().rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(raw.ContentLength(), RenderIndex(day_, kWholeDay).size());
  EXPECT_FALSE(
      raw.ReadUntil([](const std::string& s) { return s.find("</html>") != std::string::npos; },
                    milliseconds(300)));
  // Nothing past the end of the headers, although Content-Length promised the whole page.
  EXPECT_EQ(raw.received().size(), raw.HeaderEnd());
  // A client with a read timeout gives up.
  httplib::Client client("127.0.0.1", port_);
  // Zero seconds plus 300000 microseconds, so 0.3 s against a hold of 600 s.
  client.set_read_timeout(0, 300000);
  EXPECT_FALSE(client.Get(kIndexPath));
  StopPromptly();
  EXPECT_TRUE(raw.WaitForClose(milliseconds(3000)));
}

TEST_F(BoardSimServerTest, StallEndsWhenTheClientLeaves) {
  Start({}, FaultSetting{FaultKind::kStall, 503, 1.0, FaultPaths::kAll});
  RawConnection raw(port_);
  ASSERT_TRUE(raw.Get(kIndexPath));
  ASSERT_TRUE(raw.ReadUntil(HeadersDone, milliseconds(3000)));
  // Polls because the count changes on the server's threads, some time after the client acts.
  const auto heldIs = [&](int count) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (server_->HeldResponses() != count && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    return server_->HeldResponses() == count;
  };
  // Must be seen first; otherwise the wait for 0 could succeed before the hold had begun.
  EXPECT_TRUE(heldIs(1));
  raw.Close();
  EXPECT_TRUE(heldIs(0));
}

TEST_F(BoardSimServerTest, ResetSendsHalfTheBodyThenDropsTheConnection) {
  Start({}, FaultSetting{FaultKind::kReset, 503, 1.0, FaultPaths::kAll});
  RawConnection raw(port_);
  ASSERT_TRUE(raw.Get(ThreadPath(0)));
  // Waiting for the close makes the byte count below final.
  EXPECT_TRUE(raw.WaitForClose(milliseconds(3000)));
  const size_t full = RenderThreadPage(day_, day_.threads[0], kWholeDay).size();
  ASSERT_NE(raw.HeaderEnd(), std::string::npos);
  EXPECT_EQ(raw.ContentLength(), full);
  // Integer division: a body of 1001 bytes would be cut after 500.
  EXPECT_EQ(raw.received().size() - raw.HeaderEnd(), full / 2);
  auto client = Client();
  EXPECT_FALSE(client.Get(ThreadPath(0).c_str()));
}

TEST_F(BoardSimServerTest, TrickleIsSlowButComplete) {
  ServeOptions options;
  // At 256 bytes a piece, a 10,000-byte page takes 40 pieces, so about 40 ms of pauses.
  options.trickleMs = 1;
  Start(options, FaultSetting{FaultKind::kTrickle, 503, 1.0, FaultPaths::kAll});
  auto client = Client();
  const auto thread = client.Get(ThreadPath(1).c_str());
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->status, 200);
  EXPECT_EQ(thread->body, RenderThreadPage(day_, day_.threads[1], kWholeDay));
}

TEST_F(BoardSimServerTest, TrickleSendsPiecesOf256BytesAndStopsPromptly) {
  ServeOptions options;
  // A one-minute pause keeps the second piece out of the test's time window, and StopPromptly()
  // can meet its five-second limit only if Stop() interrupts the pause.
  options.trickleMs = 60000;
  Start(options, FaultSetting{FaultKind::kTrickle, 503, 1.0, FaultPaths::kAll});
  RawConnection raw(port_);
  ASSERT_TRUE(raw.Get(kIndexPath));
  // HeadersDone is tested first because HeaderEnd() can be npos until then, and the unsigned
  // subtraction would wrap.
  ASSERT_TRUE(raw.ReadUntil(
      [&](const std::string& s) { return HeadersDone(s) && s.size() - raw.HeaderEnd() >= 256; },
      milliseconds(3000)));
  EXPECT_FALSE(raw.ReadUntil([&](const std::string& s) { return s.size() - raw.HeaderEnd() > 256; },
                             milliseconds(300)));
  EXPECT_EQ(raw.received().size() - raw.HeaderEnd(), 256u);
  StopPromptly();
  EXPECT_TRUE(raw.WaitForClose(milliseconds(3000)));
}

TEST_F(BoardSimServerTest, ControlEndpointChangesTheFault) {
  Start();
  auto client = Client();
  auto set = client.Post("/control/fault", "status 503 1.0 index", "text/plain");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  // The answer shows the setting as parsed, so "1.0" comes back as "1".
  EXPECT_EQ(set->body, "fault: status 503 1 index\n");
  EXPECT_EQ(StatusOf(kIndexPath), 503);
  EXPECT_EQ(StatusOf(ThreadPath(0)), 200);
  const auto now = client.Get("/control/fault");
  ASSERT_TRUE(now);
  EXPECT_EQ(now->body, "status 503 1 index\n");

  const auto bad = client.Post("/control/fault", "sometimes", "text/plain");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(StatusOf(kIndexPath), 503);  // unchanged

  ASSERT_TRUE(client.Post("/control/fault", "none", "text/plain"));
  EXPECT_EQ(StatusOf(kIndexPath), 200);
}

TEST_F(BoardSimServerTest, FailingShareRepeatsForTheSameSeed) {
  const FaultSetting half{FaultKind::kStatus, 503, 0.5, FaultPaths::kAll};
  // Each run builds a new injector from seed 9 and sends its 40 requests one after another, so the
  // choices fall on the same requests in both runs.
  const auto statuses = [&] {
    Start({}, half, 9);
    std::string seen;
    for (int i = 0; i < 40; ++i) seen += StatusOf(kIndexPath) == 503 ? 'F' : '.';
    StopPromptly();
    return seen;
  };
  const std::string first = statuses();
  EXPECT_EQ(statuses(), first);
  // Both marks must occur, or a share that failed all requests or none would pass as repeatable.
  EXPECT_NE(first.find('F'), std::string::npos);
  EXPECT_NE(first.find('.'), std::string::npos);
}

TEST_F(BoardSimServerTest, LiveDayUnfoldsToTheFinalState) {
  ServeOptions options;
  options.live = true;
  options.liveSeconds = 0.5;
  Start(options);
  const std::string final = RenderIndex(day_, kWholeDay);
  auto client = Client();
  const auto first = client.Get(kIndexPath);
  ASSERT_TRUE(first);
  // The clock started in Bind() moments ago, so part of the half-second day is still hidden.
  EXPECT_NE(first->body, final);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  std::string body = first->body;
  while (body != final && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
    // A failed request keeps the previous body, and the loop tries again until the deadline.
    if (const auto res = client.Get(kIndexPath)) body = res->body;
  }
  EXPECT_EQ(body, final);
  const auto truth = client.Get("/truth.json");
  ASSERT_TRUE(truth);
  EXPECT_EQ(truth->body, truth_);
}

// Stop() may come before the new thread has entered Serve(), so the stop has to be remembered, and
// Serve() must still return true.
TEST_F(BoardSimServerTest, StopRightAfterStartEndsServe) {
  Start();
  StopPromptly();
}

}  // namespace
}  // namespace boardsim
