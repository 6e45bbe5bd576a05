/*
 * Turns stop signals and job ends into two readable descriptors, so that one poll can wait for
 * both with a time limit. NotifyJobEnded adds to an eventfd counter, which keeps the event until a
 * Wait reads it, even if nobody is waiting yet. If either descriptor is missing, Wait falls back
 * to sigtimedwait on the same signals.
 */
#include "cli/wake_events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// Reads one record of size bytes from a non-blocking descriptor; true when one was there.
bool ReadRecord(int fd, void* buffer, size_t size) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(size);
}

}  // namespace

WakeEvents::WakeEvents(const sigset_t& stopSignals) : stopSignals_(stopSignals) {
  signalFd_ = signalfd(-1, &stopSignals_, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd_ < 0) return;
  jobEndedFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Both descriptors or neither: the signal descriptor is given back, so Wait takes its fallback
  // path.
  if (jobEndedFd_ < 0) {
    close(signalFd_);
    signalFd_ = -1;
  }
}

WakeEvents::~WakeEvents() {
  if (jobEndedFd_ >= 0) close(jobEndedFd_);
  if (signalFd_ >= 0) close(signalFd_);
}

void WakeEvents::NotifyJobEnded() {
  if (jobEndedFd_ < 0) return;
  const uint64_t one = 1;
  while (write(jobEndedFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

Wake WakeEvents::Wait(std::chrono::milliseconds limit) {
  const int jobEnded = jobEndedFd_;
  if (signalFd_ < 0 || jobEnded < 0) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    // Splits the limit for timespec: 1500 ms gives 1 s and 500 * 1000 * 1000 ns.
    const timespec interval{static_cast<time_t>(seconds.count()),
                            static_cast<long>((limit - seconds).count()) * 1000 * 1000};
    return sigtimedwait(&stopSignals_, nullptr, &interval) > 0 ? Wake::kStopSignal : Wake::kTimeout;
  }
  pollfd waits[2] = {{signalFd_, POLLIN, 0}, {jobEnded, POLLIN, 0}};
  // A poll that fails or is interrupted also reports kTimeout, so the caller may get it before the
  // limit has passed.
  if (poll(waits, 2, static_cast<int>(limit.count())) <= 0) return Wake::kTimeout;
  signalfd_siginfo signal;
  // The signal is looked at first, and a job end that came with it stays in the counter for the
  // next Wait.
  if ((waits[0].revents & POLLIN) && ReadRecord(signalFd_, &signal, sizeof signal))
    return Wake::kStopSignal;
  uint64_t ended = 0;
  // Reading an eventfd returns its count and sets it to zero, so two notifications give ended = 2
  // and a single wake.
  if ((waits[1].revents & POLLIN) && ReadRecord(jobEnded, &ended, sizeof ended))
    return Wake::kJobEnded;
  return Wake::kTimeout;
}
