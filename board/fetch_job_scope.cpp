#include "board/fetch_job_scope.h"

#include <mutex>

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FetchJobScope::FetchJobScope(Env& env) noexcept : env_(env) {
  if (env_.jobHandle) return;
  InitCurlOnce();
  handle_ = curl_easy_init();
  env_.jobHandle = handle_;
}

FetchJobScope::~FetchJobScope() {
  if (!handle_) return;
  env_.jobHandle = nullptr;
  // No fetch runs, so this closes the connections the handle kept.
  curl_easy_cleanup(handle_);
}
