// One transfer handle for the fetches of one reload job.
//
// While a FetchJobScope lives, every fetch with its Env uses the one libcurl
// easy handle that the scope made, reset between fetches, so that the pages of
// a job travel over one kept-alive connection (the handle keeps its
// connections and DNS answers across a reset) and no fetch pays for a handle,
// its connection cache and its wake-up socket of its own. The scope's end
// releases the handle and closes its connections. Outside a scope a fetch
// makes and releases a handle of its own.
//
// Open and end a scope on the thread that fetches, with no fetch running (the
// reload worker opens one around its job). Scopes do not nest: a scope opened
// while another lives makes no handle of its own and leaves the outer one in
// force. When libcurl cannot make the handle, each fetch tries to make its
// own, as without a scope. The scope puts its handle in env.jobHandle; env must
// outlive it.
#pragma once

#include <curl/curl.h>

#include "board/env.h"

class FetchJobScope {
 public:
  explicit FetchJobScope(Env& env) noexcept;
  ~FetchJobScope();
  FetchJobScope(const FetchJobScope&) = delete;
  FetchJobScope& operator=(const FetchJobScope&) = delete;

 private:
  Env& env_;
  CURL* handle_ = nullptr;  // owned; nullptr when this scope is not the one in force
};

// libcurl's process-wide set-up, made once, before the first handle.
void InitCurlOnce();
