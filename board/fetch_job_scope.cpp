/*
 * Shares one libcurl easy handle through an atomic pointer, which a scope sets when it opens and
 * clears when it ends.
 */
#include "board/fetch_job_scope.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<CURL*> g_jobHandle{nullptr};

}  // namespace

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FetchJobScope::FetchJobScope() noexcept {
  if (g_jobHandle.load(std::memory_order_acquire)) return;
  InitCurlOnce();
  handle_ = curl_easy_init();
  g_jobHandle.store(handle_, std::memory_order_release);
}

FetchJobScope::~FetchJobScope() {
  if (!handle_) return;
  // Cleared before the clean-up, so that CurrentJobHandle cannot hand out a handle already
  // released.
  g_jobHandle.store(nullptr, std::memory_order_release);
  // No fetch runs, so this closes the connections the handle kept.
  curl_easy_cleanup(handle_);
}

CURL* CurrentJobHandle() {
  return g_jobHandle.load(std::memory_order_acquire);
}
