// What the reload reads from outside itself, in one value handed in: the
// clock, the board's and the name-list site's addresses, the fetch limits, the
// stop request and the job's transfer handle.
//
// Whoever starts the work (velmora-count's main, the desktop's application
// object, a test) makes one Env, fills it, and hands it to the counter
// session, which hands it to each job and so to the loaders and the fetcher.
// The maker owns it; it must outlive every session and job that were given
// it. Its fields change only while no job that reads them runs (a job only
// reads them); the stop request alone may be made from any thread at any
// time. Nothing in the counter keeps these services for the whole process, so
// two Envs in one process (two tests, say) never see each other's.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <string>

#include "platform/system_time.h"

// Limits that keep a dead or hostile server from holding the worker forever. A
// fetch fails when it cannot connect within connectTimeoutSeconds, when it
// receives no body byte for stallSeconds, or when it has not ended after
// totalSeconds (a 1 byte/s trickle would otherwise hold a run for days). A
// limit of zero or less means none.
struct FetchLimits {
  long connectTimeoutSeconds = 30;
  long stallSeconds = 60;
  long totalSeconds = 600;
};

struct Env {
  // The build's addresses (VELMORA_BOARD_URL and VELMORA_NAME_LIST_SITE), the
  // default limits, the real clock.
  Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // The local clock: every time stamp the counter makes (a load, a count, the
  // job's header) and every "now" it compares with. A job reads it on its
  // thread and on the parse worker of its cache load, so it must allow that.
  LocalClock clock = LocalTimeNow;
  SYSTEMTIME Now() const { return clock(); }

  // Scheme and host of the board server, no trailing slash ("http://host:port").
  std::string boardAddress;
  // Address of the name-list site, ending in "/"; page paths are appended to it.
  std::string nameListSiteAddress;
  // The limits of every fetch.
  FetchLimits limits;

  // Stopping: once a stop is requested, the transfer in progress ends at its
  // next progress report (libcurl calls it about once a second, and at once
  // when bytes arrive) and every later fetch fails at once, until the stop is
  // cleared. Any thread may request while a fetch runs; the owner of the
  // worker clears it after joining the job.
  void RequestFetchStop() { stopRequested_.store(true, std::memory_order_release); }
  void ClearFetchStop() { stopRequested_.store(false, std::memory_order_release); }
  bool FetchStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }

  // The easy handle of the job in force, which every fetch uses; nullptr when
  // none is (each fetch then makes its own). Only a FetchJobScope sets it
  // (board/fetch_job_scope.h owns the handle), and only the fetching thread
  // reads it, one fetch at a time.
  CURL* jobHandle = nullptr;

 private:
  std::atomic<bool> stopRequested_{false};
};
