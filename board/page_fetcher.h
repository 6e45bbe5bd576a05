// The only way the counter reads a web page: one HTTP GET through libcurl,
// with a kilobyte counter on stdout while the body arrives.
//
// All fetches share one process-wide receive buffer, so at most one fetch may
// run in the process at a time (the reload worker makes every fetch). Fetches
// ask for gzip or deflate and get the decoded body; inside a FetchJobScope
// (board/fetch_job_scope.h) of their Env they share one transfer handle and its
// kept-alive connection.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/env.h"
#include "counting/records.h"

// Body of the transfer in progress, or of the last one. Only the fetcher uses it.
extern std::string g_receiveBuffer;

// The largest page a fetch accepts, counted after decoding. A larger one is a
// failed fetch, and receiving stops as soon as the body passes the cap, so a
// hostile server cannot make the buffer grow without end.
inline constexpr size_t kMaxPageBytes = size_t{32} << 20;

// The most lines a page may be cut into; a page with more is a failed fetch.
// Every line costs a std::string beside its bytes, so 32 MiB of bare line feeds
// would take a gigabyte as lines; board pages hold a few thousand.
inline constexpr size_t kMaxPageLines = size_t{1} << 18;

// Every fetch reads env's limits (FetchLimits) and its stop request: a fetch
// started or running after a stop is requested fails ("stopped").
//
// Fetches url (through proxy when it is not nullptr; an empty text is still set
// as the proxy). On success replaces lines with the body cut at every line feed
// (the line feed dropped, a carriage return kept; no empty last line after a
// final line feed) and returns true. Returns false, leaving lines as they were,
// when no handle could be made, an option was refused, the transfer failed,
// stalled, ran past a limit, ended before its header block did, brought a
// body that does not decode, one above kMaxPageBytes or one of more than
// kMaxPageLines lines, or ended with an HTTP
// status outside 200..299. Prints only the counter ("  0K\b\b\b\b", then
// "%3dK\b\b\b\b" as bytes arrive), which counts the body bytes as they came
// over the wire, before decoding.
bool FetchPageLines(const Env& env, const char* url, std::vector<std::string>& lines,
                    const char* proxy);

// The same fetch, with the same failures (a page of more than kMaxPageLines
// lines included) and the same counter, for a caller that reads the lines in
// place: on success body views the whole body, which stays valid and unchanged
// until the next fetch starts. On failure body is left as it was.
bool FetchPageBody(const Env& env, const char* url, std::string_view& body, const char* proxy);

// The same fetch for a caller that keeps the body past the next fetch: on
// success body holds the whole body, and its former contents are dropped (its
// storage may serve a later fetch). On failure body is left as it was.
bool FetchPageInto(const Env& env, const char* url, std::string& body, const char* proxy);

// How a fetch that may be answered "not modified" ended.
enum class FetchOutcome { kFailed, kFetched, kNotModified };

// FetchPageInto asked only if the page has changed since the version held
// names. When held is not empty the request carries If-None-Match (its ETag)
// and If-Modified-Since (its Last-Modified), and a 304 answer is
// kNotModified: the caller's copy is the page, and body and fresh are left as
// they were. A 304 to a request that held nothing is a failed fetch, as any
// status outside 200..299. kFetched and kFailed are FetchPageInto's success
// and failure; on kFetched fresh names the version fetched (a field is empty
// where the board sent no such header, or one that cannot be sent back as it
// came: a control byte, or more than 256 bytes). The counter runs as for any
// fetch.
FetchOutcome FetchPageIntoIfChanged(const Env& env, const char* url, const PageValidators& held,
                                    std::string& body, PageValidators& fresh, const char* proxy);
// The same for FetchPageLines' callers: on kFetched lines holds the page's lines.
FetchOutcome FetchPageLinesIfChanged(const Env& env, const char* url, const PageValidators& held,
                                     std::vector<std::string>& lines, PageValidators& fresh,
                                     const char* proxy);

// libcurl write callback: appends size * count bytes to g_receiveBuffer and
// accepts them all, unless the buffer would pass kMaxPageBytes or cannot grow:
// then it appends nothing and returns 0, which makes libcurl fail the
// transfer. No exception leaves it. When state is not nullptr it is the
// fetch's own ReceiveState, told why the bytes were refused, and counting the
// line feeds of the buffer once it holds more than kMaxPageLines bytes (a
// shorter body cannot hold more lines).
struct ReceiveState {
  bool tooLarge = false;
  bool outOfMemory = false;
  size_t lineFeeds = 0;     // in the first countedBytes of g_receiveBuffer
  size_t countedBytes = 0;  // 0 until the buffer passed kMaxPageLines bytes
};
size_t AppendReceivedData(char* data, size_t size, size_t count, void* state);

// Transfer-info callback (a fetch calls it on every progress report of
// libcurl): prints the received kilobytes, rounded half up, as "%3dK\b\b\b\b";
// always lets the transfer go on. No exception leaves it.
int PrintProgress(void* unused, curl_off_t downloadTotal, curl_off_t downloaded,
                  curl_off_t uploadTotal, curl_off_t uploaded);

// Why one fetch failed. The job's log says only "FAILED"; a front end that
// wants the cause (velmora-count writes it to stderr, the desktop to its
// console) installs an observer.
struct FetchFailure {
  std::string url;
  // One line, for people: "HTTP 503 Service Unavailable" for a status outside
  // 200..299 (the status line's own reason phrase), else libcurl's error text
  // ("Couldn't connect to server: ...", "Timeout was reached: ...") or the
  // fetcher's own ("stalled: ...", "page larger than 32 MiB", "header block cut
  // off: ...", "response header line longer than 100 KiB ...", "stopped").
  std::string cause;
  long httpStatus = 0;          // the final status; 0 when no answer came
  long retryAfterSeconds = -1;  // the answer's Retry-After in seconds; -1 when none
};
// The observer of the calling thread's failed fetches; an empty one removes
// it. A failed fetch keeps its failure on its thread until the step that made
// it has ended its log line (EndFailedStep), so that whatever the observer
// writes follows the step's line instead of splitting it.
using FetchFailureObserver = std::function<void(const FetchFailure& failure)>;
void SetFetchFailureObserver(FetchFailureObserver observer);
// Ends the log line of a step whose fetch failed: writes "FAILED\n" to
// stdout, then hands the failure kept on this thread (if any) to its observer.
void EndFailedStep();

// For a caller that refuses a page the fetch brought in whole (its posts would
// pass a bound of the reload): keeps the failure for the observer as a failed
// fetch does, to be told by EndFailedStep.
void ReportRefusedPage(const char* url, std::string cause);
