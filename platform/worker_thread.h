// The one background worker of a front end, which its owner joins.
#pragma once

#include <thread>

// The worker's entry function: receives the start parameter, returns an exit
// code that nobody reads.
using WorkerProc = unsigned (*)(void* parameter);

// A worker thread that is joined, never detached: once Join has returned, the
// worker's function has returned too, so its owner may free whatever the
// worker could reach. Not thread-safe: one owner thread calls every member.
class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Joins a worker that still runs.
  ~WorkerThread();

  // Joins the previous worker (if any), then starts proc(parameter) on a new
  // thread that runs at once. False when the thread could not be started
  // (proc then never runs).
  bool Start(WorkerProc proc, void* parameter);
  // Waits until the worker's function has returned; at once when there is none.
  void Join();
  // A worker was started and not joined yet (it may have returned already).
  bool Started() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};
