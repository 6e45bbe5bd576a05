/*
 * Drives WakeEvents with a real signal and real threads, and checks which event each Wait returns
 * and that it is then used up. Waits that should find nothing use 10 ms; those that should be
 * woken allow many seconds, so a lost event shows as kTimeout and not as a hang.
 */
#include "cli/wake_events.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// SIGUSR1 stands for the stop signals, blocked in this thread as velmora-count
// blocks them before its worker starts.
class WakeEventsTest : public testing::Test {
 protected:
  WakeEventsTest() {
    sigemptyset(&stop_);
    sigaddset(&stop_, SIGUSR1);
    // Must come before any signal is sent: unblocked, SIGUSR1 would take its default action and
    // end the process instead of staying pending.
    pthread_sigmask(SIG_BLOCK, &stop_, nullptr);
  }
  ~WakeEventsTest() override {
    // Takes a stop signal a failed case left pending, then unblocks.
    const timespec none{0, 0};
    while (sigtimedwait(&stop_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_UNBLOCK, &stop_, nullptr);
  }
  sigset_t stop_;
};

TEST_F(WakeEventsTest, EachEventWakesOnceAndAStopSignalComesFirst) {
  WakeEvents events(stop_);
  EXPECT_EQ(events.Wait(10ms), Wake::kTimeout);

  events.NotifyJobEnded();
  events.NotifyJobEnded();
  EXPECT_EQ(events.Wait(30s), Wake::kJobEnded);
  EXPECT_EQ(events.Wait(10ms), Wake::kTimeout) << "one wake takes every job end so far";

  pthread_kill(pthread_self(), SIGUSR1);
  events.NotifyJobEnded();
  // Both events are ready here, so this and the next Wait fix their order and show that the job
  // end is not lost.
  EXPECT_EQ(events.Wait(30s), Wake::kStopSignal);
  EXPECT_EQ(events.Wait(30s), Wake::kJobEnded);
  EXPECT_EQ(events.Wait(10ms), Wake::kTimeout) << "the signal was taken";
}

TEST_F(WakeEventsTest, JobEndOnAnotherThreadEndsTheWaitInProgress) {
  WakeEvents events(stop_);
  std::thread worker([&events] {
    // The pause makes it likely that Wait is already sleeping. If the notification came first, the
    // counter would keep it and the result would be the same.
    std::this_thread::sleep_for(20ms);
    events.NotifyJobEnded();
  });
  EXPECT_EQ(events.Wait(60s), Wake::kJobEnded);
  worker.join();
}

TEST_F(WakeEventsTest, AJobEndWakesOnlyTheEventsItWasToldTo) {
  WakeEvents told(stop_);
  WakeEvents other(stop_);
  told.NotifyJobEnded();
  // The instance not notified is asked first, while the event is still pending in the other, so a
  // counter shared between them would show.
  EXPECT_EQ(other.Wait(10ms), Wake::kTimeout);
  EXPECT_EQ(told.Wait(30s), Wake::kJobEnded);
}

}  // namespace
