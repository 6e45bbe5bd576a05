// One connection cache for the fetches of one reload job.
//
// While a FetchJobScope lives, every FetchPageLines call shares one libcurl
// connection cache and DNS cache, so that the pages of a job travel over one
// kept-alive connection instead of paying a new handshake each. Each fetch
// still makes and releases its own easy handle; the scope owns the share
// handle, and its end closes the connections kept in it.
//
// Open and end a scope on the thread that fetches, with no fetch running (the
// reload worker opens one around its job). Scopes do not nest: a scope opened
// while another lives shares nothing of its own and leaves the outer one in
// force. When libcurl cannot make a share handle, fetches open a connection
// each, as without a scope.
#pragma once

#include <curl/curl.h>

class FetchJobScope {
 public:
  FetchJobScope() noexcept;
  ~FetchJobScope();
  FetchJobScope(const FetchJobScope&) = delete;
  FetchJobScope& operator=(const FetchJobScope&) = delete;

 private:
  CURLSH* share_ = nullptr;  // owned; nullptr when this scope is not the one in force
};

// The share handle of the scope in force, or nullptr when none is open.
CURLSH* CurrentFetchShare();

// libcurl's process-wide set-up, made once, before the first handle.
void InitCurlOnce();
