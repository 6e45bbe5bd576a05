#include "board/page_fetcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "board/fetch_job_scope.h"
#include "board/quoted_text.h"

std::string g_receiveBuffer;

namespace {

// Capacity the receive buffer keeps between fetches; room for a busy thread.
constexpr size_t kKeptBufferCapacity = size_t{4} << 20;

// The fetches of a thread and the steps that log them run on that thread.
thread_local FetchFailureObserver t_failureObserver;
thread_local std::optional<FetchFailure> t_keptFailure;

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

// What one fetch learns while it runs, for its callbacks and its verdict.
struct Transfer {
  explicit Transfer(const Env& env) : env(env), watch(env.limits.stallSeconds) {}
  const Env& env;  // read for its stop request while the transfer runs
  StallWatch watch;
  ReceiveState received;
  // The header block of the last response began and has ended (its empty
  // line came). libcurl reports a server that closes inside the headers as a
  // complete transfer with no body.
  bool headerBlockEnded = false;
  std::string reasonPhrase;  // of the last status line
};

// The reason phrase of a status line ("HTTP/1.1 503 Service Unavailable"),
// empty when it has none (HTTP/2 sends none).
std::string ReasonPhrase(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const size_t afterVersion = line.find(' ');
  if (afterVersion == std::string_view::npos) return {};
  const size_t afterStatus = line.find(' ', afterVersion + 1);
  if (afterStatus == std::string_view::npos) return {};
  return std::string(line.substr(afterStatus + 1));
}

// Header callback: follows the header blocks (a 1xx answer has its own before
// the final one) and keeps the last status line's reason phrase.
size_t ReadHeader(char* data, size_t size, size_t count, void* transfer) noexcept {
  const size_t bytes = size * count;
  try {
    auto& state = *static_cast<Transfer*>(transfer);
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
      state.headerBlockEnded = false;
      state.reasonPhrase = ReasonPhrase(line);
    } else if (line == "\r\n" || line == "\n") {
      state.headerBlockEnded = true;
    }
    return bytes;
  } catch (...) {
    return 0;  // fails the transfer
  }
}

// Transfer-info callback of a fetch: shows the counter, then ends the transfer
// when it has stalled. libcurl calls it about once a second even while no
// byte arrives.
int WatchTransfer(void* transfer, curl_off_t downloadTotal, curl_off_t downloaded,
                  curl_off_t uploadTotal, curl_off_t uploaded) noexcept {
  PrintProgress(nullptr, downloadTotal, downloaded, uploadTotal, uploaded);
  auto& state = *static_cast<Transfer*>(transfer);
  if (state.env.FetchStopRequested()) return 1;
  return state.watch.Stalled(downloaded) ? 1 : 0;
}

size_t ReceiveBody(char* data, size_t size, size_t count, void* transfer) noexcept {
  return AppendReceivedData(data, size, count, &static_cast<Transfer*>(transfer)->received);
}

// The easy handle of one fetch: the job's, reset once the fetch is over so
// that it keeps no pointer into the fetch, or one made and released for this
// fetch alone.
class FetchHandle {
 public:
  explicit FetchHandle(const Env& env)
      : job_(env.jobHandle), curl(job_ ? job_ : curl_easy_init()) {}
  ~FetchHandle() {
    if (job_) {
      curl_easy_reset(job_);
    } else if (curl) {
      curl_easy_cleanup(curl);
    }
  }
  FetchHandle(const FetchHandle&) = delete;
  FetchHandle& operator=(const FetchHandle&) = delete;

 private:
  CURL* const job_;

 public:
  CURL* const curl;
};

// The request headers that make a fetch conditional; released with the fetch.
class ConditionHeaders {
 public:
  ~ConditionHeaders() { curl_slist_free_all(list_); }
  // false when libcurl cannot take the line.
  bool Add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (!grown) return false;
    list_ = grown;
    return true;
  }
  curl_slist* List() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// Validators are sent back as they came; longer ones are not kept.
constexpr size_t kMaxValidatorBytes = 256;

// The value of the answer's header name when it can go back into a request
// header as it is: no control byte (a line end would start a header of the
// board's choosing), not too long; else empty.
std::string ValueToSendBack(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  const std::string_view value = header->value;
  if (value.size() > kMaxValidatorBytes) return {};
  for (const unsigned char c : value) {
    if (c < 0x20 || c == 0x7F) return {};
  }
  return std::string(value);
}

void ReportFailure(const char* url, std::string cause, long httpStatus = 0,
                   long retryAfterSeconds = -1) {
  t_keptFailure = FetchFailure{url, std::move(cause), httpStatus, retryAfterSeconds};
}

// Seconds of a Retry-After header given as a number; -1 when absent or a date.
long RetryAfterSeconds(CURL* curl) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return -1;
  char* end = nullptr;
  const long seconds = std::strtol(header->value, &end, 10);
  return end != header->value && *end == '\0' && seconds >= 0 ? seconds : -1;
}

// The cause of a transfer that libcurl did not complete.
std::string FailedTransferCause(CURLcode code, const Transfer& transfer, const char* errorText) {
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    if (transfer.env.FetchStopRequested()) return "stopped";
    return "stalled: no data for " + std::to_string(transfer.env.limits.stallSeconds) + " s";
  }
  if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && transfer.received.tooLarge))
    return "page larger than " + std::to_string(kMaxPageBytes >> 20) + " MiB";
  if (code == CURLE_WRITE_ERROR && transfer.received.outOfMemory)
    return "out of memory while receiving the page";
  // libcurl 7 refuses a header line above its limit as "Out of memory".
  if (code == CURLE_OUT_OF_MEMORY && !transfer.headerBlockEnded)
    return "response header line longer than " + std::to_string(CURL_MAX_HTTP_HEADER / 1024) +
           " KiB (libcurl: " + curl_easy_strerror(code) + ")";
  std::string cause = curl_easy_strerror(code);
  std::string detail = errorText;
  // libcurl often ends its detail with the same general text: say it once.
  const std::string repeated = ": " + cause;
  if (detail.ends_with(repeated)) detail.resize(detail.size() - repeated.size());
  // The detail may quote what the server sent.
  if (!detail.empty() && detail != cause) {
    cause += ": ";
    cause += QuotedText(detail);
  }
  return cause;
}

// Reports why a performed transfer is no page. A 304 answers only a
// conditional request; to any other it is a status like the rest.
FetchOutcome CheckTransfer(CURL* curl, CURLcode code, const char* url, const Transfer& transfer,
                           const char* errorText, bool conditional) {
  if (code != CURLE_OK) {
    ReportFailure(url, FailedTransferCause(code, transfer, errorText));
    return FetchOutcome::kFailed;
  }
  long status = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  if (!transfer.headerBlockEnded) {
    ReportFailure(url, "header block cut off: the server closed the connection inside the headers",
                  status);
    return FetchOutcome::kFailed;
  }
  if (status >= 200 && status <= 299) return FetchOutcome::kFetched;
  if (status == 304 && conditional) return FetchOutcome::kNotModified;
  std::string cause = "HTTP " + std::to_string(status);
  if (!transfer.reasonPhrase.empty()) {
    cause += ' ';
    cause += QuotedText(transfer.reasonPhrase);
  }
  ReportFailure(url, std::move(cause), status, RetryAfterSeconds(curl));
  return FetchOutcome::kFailed;
}

// Applies the options of one GET; false at the first option libcurl refuses.
bool SetOptions(CURL* curl, const char* url, const char* proxy, const FetchLimits& limits,
                Transfer& transfer) {
  if (curl_easy_setopt(curl, CURLOPT_URL, url) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ReceiveBody) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReadHeader) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &WatchTransfer) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer) != CURLE_OK) return false;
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
  // The board's pages shrink several times over; libcurl decodes them.
  if (curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate") != CURLE_OK) return false;
  // A declared length above the cap fails before any body byte is taken.
  if (curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPageBytes)) !=
      CURLE_OK)
    return false;
  return true;
}

// Asks for the page only if it has changed since the version held, in the
// headers of RFC 9110 (the board weighs If-None-Match first). False when
// libcurl refuses the headers.
bool AskIfChanged(CURL* curl, const PageValidators& held, ConditionHeaders& headers) {
  if (!held.etag.empty() && !headers.Add("If-None-Match: " + held.etag)) return false;
  if (!held.lastModified.empty() && !headers.Add("If-Modified-Since: " + held.lastModified))
    return false;
  return !headers.List() || curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.List()) == CURLE_OK;
}

// The lines CutIntoLines makes of body, whose line feeds received counted; 0
// (unknown) for a body too short to have more than kMaxPageLines.
size_t LineCount(const std::string& body, const ReceiveState& received) {
  if (received.countedBytes != body.size()) return 0;
  return received.lineFeeds + (!body.empty() && body.back() != '\n' ? 1 : 0);
}

// lineCount: the lines there are, or 0 when not counted.
void CutIntoLines(const std::string& body, size_t lineCount, std::vector<std::string>& lines) {
  lines.clear();
  lines.reserve(lineCount);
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

size_t AppendReceivedData(char* data, size_t size, size_t count, void* state) {
  const size_t bytes = size * count;
  auto* received = static_cast<ReceiveState*>(state);
  if (bytes > kMaxPageBytes - std::min(g_receiveBuffer.size(), kMaxPageBytes)) {
    if (received) received->tooLarge = true;
    return 0;
  }
  try {
    g_receiveBuffer.append(data, bytes);
    // A body holds no more lines than bytes, so line feeds need counting only
    // once it is longer than kMaxPageLines bytes (a board's page seldom is);
    // then they are counted while the bytes are fresh, so that no pass over
    // the whole page comes before it is cut. memchr, not std::count: a
    // byte-wise count costs several times the cutting itself.
    if (received && g_receiveBuffer.size() > kMaxPageLines) {
      const char* at = g_receiveBuffer.data() + received->countedBytes;
      const char* const end = g_receiveBuffer.data() + g_receiveBuffer.size();
      while (const void* feed = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
        at = static_cast<const char*>(feed) + 1;
        ++received->lineFeeds;
      }
      received->countedBytes = g_receiveBuffer.size();
    }
  } catch (...) {
    // An exception must not unwind through libcurl; failing the transfer
    // lets the fetch clean up and report.
    if (received) received->outOfMemory = true;
    return 0;
  }
  return bytes;
}

int PrintProgress(void* /*unused*/, curl_off_t /*downloadTotal*/, curl_off_t downloaded,
                  curl_off_t /*uploadTotal*/, curl_off_t /*uploaded*/) {
  const int kilobytes = static_cast<int>(static_cast<double>(downloaded) / 1024 + 0.5);
  std::printf("%3dK\b\b\b\b", kilobytes);
  return 0;
}

void SetFetchFailureObserver(FetchFailureObserver observer) {
  t_failureObserver = std::move(observer);
}

void EndFailedStep() {
  std::printf("FAILED\n");
  std::optional<FetchFailure> failure = std::exchange(t_keptFailure, std::nullopt);
  if (failure && t_failureObserver) t_failureObserver(*failure);
}

void ReportRefusedPage(const char* url, std::string cause) {
  ReportFailure(url, std::move(cause));
}

namespace {

// The fetch behind every public one. held (when not nullptr) names the
// version the caller holds; an empty one asks unconditionally. On kFetched,
// g_receiveBuffer holds the body, lineCount its number of lines as
// FetchPageLines cuts them and *fresh (when not nullptr) its validators.
FetchOutcome FetchBody(const Env& env, const char* url, const char* proxy,
                       const PageValidators* held, PageValidators* fresh, size_t& lineCount) {
  // A page near the cap leaves its memory behind otherwise.
  if (g_receiveBuffer.capacity() > kKeptBufferCapacity) std::string().swap(g_receiveBuffer);
  g_receiveBuffer.clear();
  t_keptFailure.reset();  // its step has ended, told or not
  if (env.FetchStopRequested()) {
    ReportFailure(url, "stopped");
    return FetchOutcome::kFailed;
  }
  InitCurlOnce();
  const FetchHandle handle(env);
  if (!handle.curl) {
    ReportFailure(url, "cannot make a libcurl handle");
    return FetchOutcome::kFailed;
  }
  const FetchLimits& limits = env.limits;
  Transfer transfer(env);
  char errorText[CURL_ERROR_SIZE] = "";
  ConditionHeaders headers;
  const bool conditional = held && !held->empty();
  if (!SetOptions(handle.curl, url, proxy, limits, transfer) ||
      curl_easy_setopt(handle.curl, CURLOPT_ERRORBUFFER, errorText) != CURLE_OK ||
      (conditional && !AskIfChanged(handle.curl, *held, headers))) {
    ReportFailure(url, "libcurl refused an option");
    return FetchOutcome::kFailed;
  }
  std::printf("  0K\b\b\b\b");
  const CURLcode code = curl_easy_perform(handle.curl);
  const FetchOutcome outcome =
      CheckTransfer(handle.curl, code, url, transfer, errorText, conditional);
  if (outcome != FetchOutcome::kFetched) return outcome;
  lineCount = LineCount(g_receiveBuffer, transfer.received);
  if (lineCount > kMaxPageLines) {
    ReportFailure(url, "page of more than " + std::to_string(kMaxPageLines) + " lines");
    return FetchOutcome::kFailed;
  }
  if (fresh) {
    fresh->etag = ValueToSendBack(handle.curl, "ETag");
    fresh->lastModified = ValueToSendBack(handle.curl, "Last-Modified");
  }
  return FetchOutcome::kFetched;
}

}  // namespace

// An error page or an unfollowed redirect is no page: it must not replace what
// the caller already holds.
bool FetchPageLines(const Env& env, const char* url, std::vector<std::string>& lines,
                    const char* proxy) {
  PageValidators unused;
  return FetchPageLinesIfChanged(env, url, {}, lines, unused, proxy) == FetchOutcome::kFetched;
}

bool FetchPageBody(const Env& env, const char* url, std::string_view& body, const char* proxy) {
  size_t lineCount = 0;
  if (FetchBody(env, url, proxy, nullptr, nullptr, lineCount) != FetchOutcome::kFetched)
    return false;
  body = g_receiveBuffer;
  return true;
}

bool FetchPageInto(const Env& env, const char* url, std::string& body, const char* proxy) {
  PageValidators unused;
  return FetchPageIntoIfChanged(env, url, {}, body, unused, proxy) == FetchOutcome::kFetched;
}

FetchOutcome FetchPageLinesIfChanged(const Env& env, const char* url, const PageValidators& held,
                                     std::vector<std::string>& lines, PageValidators& fresh,
                                     const char* proxy) {
  size_t lineCount = 0;
  const FetchOutcome outcome = FetchBody(env, url, proxy, &held, &fresh, lineCount);
  if (outcome == FetchOutcome::kFetched) CutIntoLines(g_receiveBuffer, lineCount, lines);
  return outcome;
}

// A swap, not a copy: the caller's old storage becomes the buffer that the
// next fetch clears and fills.
FetchOutcome FetchPageIntoIfChanged(const Env& env, const char* url, const PageValidators& held,
                                    std::string& body, PageValidators& fresh, const char* proxy) {
  size_t lineCount = 0;
  const FetchOutcome outcome = FetchBody(env, url, proxy, &held, &fresh, lineCount);
  if (outcome == FetchOutcome::kFetched) body.swap(g_receiveBuffer);
  return outcome;
}
