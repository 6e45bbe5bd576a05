#include "board/page_fetcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

std::string g_receiveBuffer;

namespace {

std::mutex g_limitsLock;
FetchLimits g_limits;
std::atomic<bool> g_stopRequested{false};
std::atomic<FetchFailureObserver> g_failureObserver{nullptr};

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Measures the silence of one transfer: the time since its last body byte, or
// since its start while none has come. libcurl's own low-speed check averages
// over several seconds, so it would end a page that keeps trickling slower than
// one byte a second and let a silent one run on past the limit.
class StallWatch {
 public:
  // A limit of zero or less never counts as stalled.
  explicit StallWatch(long stallSeconds) : limit_(std::chrono::seconds(stallSeconds)) {}

  // True once no new byte has been counted for the whole limit.
  bool Stalled(curl_off_t received) {
    if (limit_ <= limit_.zero()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (received != received_) {
      received_ = received;
      lastByte_ = now;
    }
    return now - lastByte_ >= limit_;
  }

 private:
  std::chrono::steady_clock::duration limit_;
  curl_off_t received_ = 0;
  std::chrono::steady_clock::time_point lastByte_ = std::chrono::steady_clock::now();
};

// Transfer-info callback of a fetch: shows the counter, then ends the transfer
// when it has stalled. libcurl calls it about once a second even while no
// byte arrives.
int WatchTransfer(void* watch, curl_off_t downloadTotal, curl_off_t downloaded,
                  curl_off_t uploadTotal, curl_off_t uploaded) {
  PrintProgress(nullptr, downloadTotal, downloaded, uploadTotal, uploaded);
  if (FetchStopRequested()) return 1;
  return static_cast<StallWatch*>(watch)->Stalled(downloaded) ? 1 : 0;
}

void ReportFailure(const char* url, std::string cause, long httpStatus = 0,
                   long retryAfterSeconds = -1) {
  const FetchFailureObserver observer = g_failureObserver.load(std::memory_order_acquire);
  if (observer) observer({url, std::move(cause), httpStatus, retryAfterSeconds});
}

// Seconds of a Retry-After header given as a number; -1 when absent or a date.
long RetryAfterSeconds(CURL* curl) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return -1;
  char* end = nullptr;
  const long seconds = std::strtol(header->value, &end, 10);
  return end != header->value && *end == '\0' && seconds >= 0 ? seconds : -1;
}

// Reports why a performed transfer is no page; true when it is one.
bool CheckTransfer(CURL* curl, CURLcode code, const char* url, const char* errorText) {
  if (code != CURLE_OK) {
    std::string cause = curl_easy_strerror(code);
    if (FetchStopRequested() && code == CURLE_ABORTED_BY_CALLBACK) {
      cause = "stopped";
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
      cause = "stalled: no data for " + std::to_string(GetFetchLimits().stallSeconds) + " s";
    } else if (errorText[0] != '\0') {
      cause += std::string(": ") + errorText;
    }
    ReportFailure(url, std::move(cause));
    return false;
  }
  long status = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  if (status >= 200 && status <= 299) return true;
  ReportFailure(url, "HTTP " + std::to_string(status), status, RetryAfterSeconds(curl));
  return false;
}

// Applies the options of one GET; false at the first option libcurl refuses.
bool SetOptions(CURL* curl, const char* url, const char* proxy, const FetchLimits& limits,
                StallWatch& watch) {
  if (curl_easy_setopt(curl, CURLOPT_URL, url) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendReceivedData) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &WatchTransfer) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) != CURLE_OK) return false;
  if (proxy && curl_easy_setopt(curl, CURLOPT_PROXY, proxy) != CURLE_OK) return false;
  // An unreachable server fails the fetch in time.
  if (curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds) != CURLE_OK)
    return false;
  if (curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalSeconds > 0 ? limits.totalSeconds : 0L) !=
      CURLE_OK)
    return false;
  // The worker thread has no signal handling of its own to offer libcurl.
  if (curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) != CURLE_OK) return false;
  return true;
}

void CutIntoLines(const std::string& body, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  while (start < body.size()) {
    const void* found = std::memchr(body.data() + start, '\n', body.size() - start);
    if (!found) {
      lines.emplace_back(body, start);
      break;
    }
    const size_t end = static_cast<const char*>(found) - body.data();
    lines.emplace_back(body, start, end - start);
    start = end + 1;
  }
}

}  // namespace

size_t AppendReceivedData(char* data, size_t size, size_t count, void* /*unused*/) {
  const size_t bytes = size * count;
  g_receiveBuffer.append(data, bytes);
  return bytes;
}

int PrintProgress(void* /*unused*/, curl_off_t /*downloadTotal*/, curl_off_t downloaded,
                  curl_off_t /*uploadTotal*/, curl_off_t /*uploaded*/) {
  const int kilobytes = static_cast<int>(static_cast<double>(downloaded) / 1024 + 0.5);
  std::printf("%3dK\b\b\b\b", kilobytes);
  return 0;
}

void SetFetchLimits(const FetchLimits& limits) {
  std::lock_guard<std::mutex> lock(g_limitsLock);
  g_limits = limits;
}

FetchLimits GetFetchLimits() {
  std::lock_guard<std::mutex> lock(g_limitsLock);
  return g_limits;
}

void RequestFetchStop() {
  g_stopRequested.store(true, std::memory_order_release);
}
void ClearFetchStop() {
  g_stopRequested.store(false, std::memory_order_release);
}
bool FetchStopRequested() {
  return g_stopRequested.load(std::memory_order_acquire);
}

void SetFetchFailureObserver(FetchFailureObserver observer) {
  g_failureObserver.store(observer, std::memory_order_release);
}

// An error page or an unfollowed redirect is no page: it must not replace what
// the caller already holds.
bool FetchPageLines(const char* url, std::vector<std::string>& lines, const char* proxy) {
  g_receiveBuffer.clear();
  if (FetchStopRequested()) {
    ReportFailure(url, "stopped");
    return false;
  }
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) {
    ReportFailure(url, "cannot make a libcurl handle");
    return false;
  }
  const FetchLimits limits = GetFetchLimits();
  StallWatch watch(limits.stallSeconds);
  char errorText[CURL_ERROR_SIZE] = "";
  if (!SetOptions(curl, url, proxy, limits, watch) ||
      curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText) != CURLE_OK) {
    curl_easy_cleanup(curl);
    ReportFailure(url, "libcurl refused an option");
    return false;
  }
  std::printf("  0K\b\b\b\b");
  const CURLcode code = curl_easy_perform(curl);
  const bool ok = CheckTransfer(curl, code, url, errorText);
  curl_easy_cleanup(curl);
  if (!ok) return false;
  CutIntoLines(g_receiveBuffer, lines);
  return true;
}
