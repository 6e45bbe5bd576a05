// What velmora-count's main thread sleeps on between looks at its session: a
// stop signal, the end of a reload job, or a time limit, whichever comes
// first. Without it the main thread would look only once per poll interval and
// a finished job would wait for the next look.
//
// Made and used by the main thread after the stop signals are blocked in every
// thread; NotifyJobEnded may be called from any thread while it lives. When the
// system cannot give the descriptors it needs, Wait still returns at a stop
// signal or at the limit, and a job's end is seen at the limit.
#pragma once

#include <signal.h>

#include <chrono>

enum class Wake { kStopSignal, kJobEnded, kTimeout };

class WakeEvents {
 public:
  // stopSignals: the signals that stop the run, blocked in every thread.
  explicit WakeEvents(const sigset_t& stopSignals);
  ~WakeEvents();
  WakeEvents(const WakeEvents&) = delete;
  WakeEvents& operator=(const WakeEvents&) = delete;

  // Waits at most limit. kStopSignal takes one pending stop signal;
  // kJobEnded takes every job end notified since the last Wait.
  Wake Wait(std::chrono::milliseconds limit);

  // A job has ended: the running Wait, or else the next one, returns kJobEnded.
  void NotifyJobEnded();

 private:
  sigset_t stopSignals_;
  int signalFd_ = -1;    // owned; -1 when the system gave none
  int jobEndedFd_ = -1;  // owned eventfd, the job-end counter; -1 when none
};
