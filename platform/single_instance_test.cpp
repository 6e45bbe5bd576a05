/*
 * Plays several programs in one process: each SingleInstance object stands for one, and objects
 * given the same key compete for one name. The tests follow a claim from its holder to its
 * release, a request from a failed claimant to the holder, and the numbers given to programs
 * beside it. A request is answered when the holder calls TakeRequests, so a test that expects an
 * answer runs the holder on a second thread.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A key no other test process uses.
std::string TestKey(const char* name) {
  return InstanceKey(std::string(":test-") + std::to_string(getpid()) + "-" + name);
}

TEST(SingleInstance, TheFirstClaimHoldsTheNameUntilItGoes) {
  const std::string key = TestKey("claim");
  {
    SingleInstance first(key);
    ASSERT_TRUE(first.Claim());
    EXPECT_GE(first.ListeningFd(), 0);
    SingleInstance second(key);
    EXPECT_FALSE(second.Claim());
    EXPECT_EQ(second.ListeningFd(), -1);
    SingleInstance otherDisplay(TestKey("claim-elsewhere"));
    EXPECT_TRUE(otherDisplay.Claim());
  }
  // Released with its holder, as it would be with a process that died.
  SingleInstance later(key);
  EXPECT_TRUE(later.Claim());
}

TEST(SingleInstance, ALaterStartAsksTheHolderToShowItsWindows) {
  const std::string key = TestKey("ask");
  SingleInstance holder(key);
  ASSERT_TRUE(holder.Claim());
  std::atomic<int> requests{0};
  std::atomic<bool> stop{false};
  // AskHolderToShow below blocks this thread, so the holder has to be served from another one. The
  // 20 ms limit of poll lets the loop look at stop when nothing arrives, so that join can end.
  std::thread answering([&] {
    while (!stop.load()) {
      pollfd wait{holder.ListeningFd(), POLLIN, 0};
      if (poll(&wait, 1, 20) == 1) requests.fetch_add(holder.TakeRequests());
    }
  });
  SingleInstance second(key);
  EXPECT_FALSE(second.Claim());
  EXPECT_EQ(second.AskHolderToShow(5s), HolderAnswer::kShown);
  EXPECT_EQ(second.AskHolderToShow(5s), HolderAnswer::kShown);
  stop.store(true);
  // The answer may reach the asker before fetch_add has run; joining first makes sure the count
  // read below includes it.
  answering.join();
  EXPECT_EQ(requests.load(), 2);
}

TEST(SingleInstance, NobodyToAskOrAHolderThatDoesNotAnswer) {
  SingleInstance nobody(TestKey("nobody"));
  EXPECT_EQ(nobody.AskHolderToShow(100ms), HolderAnswer::kNoAnswer);

  const std::string key = TestKey("silent");
  SingleInstance silent(key);
  ASSERT_TRUE(silent.Claim());
  SingleInstance asking(key);
  EXPECT_EQ(asking.AskHolderToShow(100ms), HolderAnswer::kNoAnswer);
  EXPECT_EQ(silent.TakeRequests(), 1) << "the waiting start is answered late";
  EXPECT_EQ(silent.TakeRequests(), 0);
}

// Programs started beside the holder take the numbers 2, 3, ... in turn; a
// number that went with its program is the next start's.
TEST(SingleInstance, LaterInstancesTakeTheFirstFreeNumber) {
  const std::string key = TestKey("numbers");
  SingleInstance holder(key);
  ASSERT_TRUE(holder.Claim());
  EXPECT_EQ(holder.ClaimNumber(), 0) << "the holder has its name";
  auto second = std::make_unique<SingleInstance>(key);
  EXPECT_EQ(second->ClaimNumber(), 2);
  SingleInstance third(key);
  EXPECT_EQ(third.ClaimNumber(), 3);
  // Number 2 is free again while 3 is still held, so fourth gets 2 and not 4.
  second.reset();
  SingleInstance fourth(key);
  EXPECT_EQ(fourth.ClaimNumber(), 2);
  SingleInstance asking(key);
  EXPECT_FALSE(asking.Claim()) << "the name itself stays the holder's";
}

}  // namespace
