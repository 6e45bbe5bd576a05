/*
 * Runs a worker function on a thread that is joined before reuse or destruction.
 */
#include "platform/worker_thread.h"

#include <system_error>

WorkerThread::~WorkerThread() {
  Join();
}

bool WorkerThread::Start(WorkerProc proc, void* parameter) {
  // Assigning to a std::thread that is still joinable would terminate the program.
  Join();
  try {
    thread_ = std::thread([proc, parameter] { proc(parameter); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void WorkerThread::Join() {
  if (thread_.joinable()) thread_.join();
}
