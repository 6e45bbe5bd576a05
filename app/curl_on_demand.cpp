// Velmora06Counter loads libcurl when its first fetch begins, not at start:
// with the libraries it brings (TLS, LDAP, Kerberos, SSH and more), loading it
// took about a fifth of the time from start to both windows shown, for
// nothing the windows need. These definitions stand for the libcurl
// functions the counter calls; the first call loads the library and each
// forwards to the library's own function. Only the desktop program links
// them; velmora-count and the tests link libcurl as usual.
//
// A libcurl that cannot be loaded makes curl_global_init and the
// constructors fail, which every fetch reports as a failed fetch.

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

struct Library {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_header) easyHeader = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_easy_reset) easyReset = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
  bool loaded = false;
};

template <class Function>
bool Find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// Loaded once, by whichever thread calls first.
const Library& Curl() {
  static const Library library = [] {
    Library l;
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "Velmora06Counter: cannot load libcurl, so nothing can be fetched: %s\n",
                   dlerror());
      return l;
    }
    l.loaded = Find(handle, "curl_global_init", l.globalInit) &&
               Find(handle, "curl_easy_init", l.easyInit) &&
               Find(handle, "curl_easy_cleanup", l.easyCleanup) &&
               Find(handle, "curl_easy_setopt", l.easySetopt) &&
               Find(handle, "curl_easy_perform", l.easyPerform) &&
               Find(handle, "curl_easy_getinfo", l.easyGetinfo) &&
               Find(handle, "curl_easy_header", l.easyHeader) &&
               Find(handle, "curl_easy_strerror", l.easyStrerror) &&
               Find(handle, "curl_easy_reset", l.easyReset) &&
               Find(handle, "curl_slist_append", l.slistAppend) &&
               Find(handle, "curl_slist_free_all", l.slistFreeAll);
    if (!l.loaded) {
      std::fprintf(stderr, "Velmora06Counter: the libcurl found lacks a function it needs\n");
    }
    return l;
  }();
  return library;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  return Curl().loaded ? Curl().globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  return Curl().loaded ? Curl().easyInit() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
  if (Curl().loaded) Curl().easyCleanup(curl);
}

// The one value after the option is a long, a pointer (data or function) or
// a curl_off_t, by the option's number range.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  if (!Curl().loaded) return CURLE_FAILED_INIT;
  va_list value;
  va_start(value, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = Curl().easySetopt(curl, option, va_arg(value, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = Curl().easySetopt(curl, option, va_arg(value, curl_off_t));
  } else {
    result = Curl().easySetopt(curl, option, va_arg(value, void*));
  }
  va_end(value);
  return result;
}

CURLcode curl_easy_perform(CURL* curl) {
  return Curl().loaded ? Curl().easyPerform(curl) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  if (!Curl().loaded) return CURLE_FAILED_INIT;
  va_list value;
  va_start(value, info);
  const CURLcode result = Curl().easyGetinfo(curl, info, va_arg(value, void*));
  va_end(value);
  return result;
}

CURLHcode curl_easy_header(CURL* curl, const char* name, size_t index, unsigned int origin,
                           int request, struct curl_header** header) {
  if (!Curl().loaded) return CURLHE_NOHEADERS;
  return Curl().easyHeader(curl, name, index, origin, request, header);
}

const char* curl_easy_strerror(CURLcode code) {
  return Curl().loaded ? Curl().easyStrerror(code) : "libcurl could not be loaded";
}

void curl_easy_reset(CURL* curl) {
  if (Curl().loaded) Curl().easyReset(curl);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Curl().loaded ? Curl().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (Curl().loaded) Curl().slistFreeAll(list);
}

}  // extern "C"
