#include "board/fetch_job_scope.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<CURLSH*> g_currentShare{nullptr};

// libcurl takes these around every use of the shared caches. Fetches run one
// at a time, so the locks are never contended; they keep the share sound if
// that ever changes.
std::mutex g_shareLocks[CURL_LOCK_DATA_LAST];

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  g_shareLocks[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void*) {
  g_shareLocks[data].unlock();
}

CURLSH* MakeShare() {
  CURLSH* share = curl_share_init();
  if (!share) return nullptr;
  if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &LockShare) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &UnlockShare) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
    curl_share_cleanup(share);
    return nullptr;
  }
  return share;
}

}  // namespace

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FetchJobScope::FetchJobScope() noexcept {
  if (g_currentShare.load(std::memory_order_acquire)) return;
  InitCurlOnce();
  share_ = MakeShare();
  g_currentShare.store(share_, std::memory_order_release);
}

FetchJobScope::~FetchJobScope() {
  if (!share_) return;
  g_currentShare.store(nullptr, std::memory_order_release);
  // Every easy handle of the job has been cleaned up, so the share is no
  // longer in use and this closes its kept connections.
  curl_share_cleanup(share_);
}

CURLSH* CurrentFetchShare() {
  return g_currentShare.load(std::memory_order_acquire);
}
