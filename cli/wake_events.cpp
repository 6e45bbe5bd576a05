#include "cli/wake_events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

// The job-end counter: an eventfd, or -1 while none is open.
std::atomic<int> g_jobEndedFd{-1};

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
  const int jobEnded = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (jobEnded < 0) {
    close(signalFd_);
    signalFd_ = -1;
    return;
  }
  g_jobEndedFd.store(jobEnded, std::memory_order_release);
}

WakeEvents::~WakeEvents() {
  const int jobEnded = g_jobEndedFd.exchange(-1, std::memory_order_acq_rel);
  if (jobEnded >= 0) close(jobEnded);
  if (signalFd_ >= 0) close(signalFd_);
}

void WakeEvents::NotifyJobEnded() {
  const int jobEnded = g_jobEndedFd.load(std::memory_order_acquire);
  if (jobEnded < 0) return;
  const uint64_t one = 1;
  while (write(jobEnded, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

Wake WakeEvents::Wait(std::chrono::milliseconds limit) {
  const int jobEnded = g_jobEndedFd.load(std::memory_order_acquire);
  if (signalFd_ < 0 || jobEnded < 0) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const timespec interval{static_cast<time_t>(seconds.count()),
                            static_cast<long>((limit - seconds).count()) * 1000 * 1000};
    return sigtimedwait(&stopSignals_, nullptr, &interval) > 0 ? Wake::kStopSignal : Wake::kTimeout;
  }
  pollfd waits[2] = {{signalFd_, POLLIN, 0}, {jobEnded, POLLIN, 0}};
  if (poll(waits, 2, static_cast<int>(limit.count())) <= 0) return Wake::kTimeout;
  signalfd_siginfo signal;
  if ((waits[0].revents & POLLIN) && ReadRecord(signalFd_, &signal, sizeof signal))
    return Wake::kStopSignal;
  uint64_t ended = 0;
  if ((waits[1].revents & POLLIN) && ReadRecord(jobEnded, &ended, sizeof ended))
    return Wake::kJobEnded;
  return Wake::kTimeout;
}
