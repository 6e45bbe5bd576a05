// The reload job: the body of the worker thread that brings the counter's data
// up to date (name list, then thread cache) and then flags new data.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "board/env.h"
#include "counting/records.h"

// The inputs that the launching side hands to one job. The launcher fills the
// one instance, g_reloadJobContext, only while *busyFlag is clear, then sets
// *busyFlag, then starts the worker; the job reads it once at its start. The
// pointed-to objects must outlive every job that can still run.
struct ReloadJobContext {
  Env* env = nullptr;                     // the addresses and services every fetch of the job uses
  CounterOptions* liveOptions = nullptr;  // guarded by *optionsLock
  std::mutex* optionsLock = nullptr;
  ThreadCache* liveCache = nullptr;          // the job's alone while *busyFlag is set
  bool forceReload = false;                  // load every cached thread again
  std::atomic<bool>* busyFlag = nullptr;     // cleared by the job (release)
  std::atomic<bool>* newDataFlag = nullptr;  // set by the job after busyFlag
  // Optional: when not null, receives whether the cache load succeeded, before
  // busyFlag clears. The desktop leaves it null; velmora-count reports it.
  std::atomic<bool>* loadSucceeded = nullptr;
  // Optional: when not null, called on the job's thread after a successful
  // load, before busyFlag clears, while the job still owns the live cache.
  // An exception it throws is told on the log and changes nothing else.
  const std::function<void()>* afterLoad = nullptr;
  // Optional: when not null, the last thread index read, kept between jobs
  // so that an unchanged index need not come again; the job's alone while
  // *busyFlag is set, as the live cache is.
  KeptThreadIndex* lastIndex = nullptr;
};

extern ReloadJobContext g_reloadJobContext;

// The worker's entry: parameter is unused (null). Runs one whole reload with
// its header and closing banner on stdout, clears busyFlag with release
// ordering after its last write to the live cache, then sets newDataFlag.
// Always returns 0.
unsigned ReloadThreadProc(void* parameter);
