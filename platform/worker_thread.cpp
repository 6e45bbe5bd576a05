#include "platform/worker_thread.h"

#include <system_error>
#include <thread>

bool BeginWorkerThread(WorkerProc proc, void* parameter) {
  try {
    std::thread([proc, parameter] { proc(parameter); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
