// The validators the simulator sends with its pages, and the conditional
// requests it answers with 304.
//
// Every page served in full gets a weak ETag made from its bytes and a
// Last-Modified: the second in which the server first served that version.
// A request is answered "not modified" when its If-None-Match names the
// current version's ETag (or "*"), or, without If-None-Match, when its
// If-Modified-Since is no earlier than the current Last-Modified and names
// this version alone: a page that changed twice within one second cannot be
// told apart by date, so a request dated that second gets the page in full.
//
// Thread-safe; the versions of each path are kept for the server's life.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace boardsim {

struct PageVersion {
  std::string etag;          // W/"16 hex digits"
  std::string lastModified;  // an HTTP date
};

class PageVersions {
 public:
  // The version of path whose bytes are body, seen now (Unix seconds).
  PageVersion Seen(const std::string& path, std::string_view body, int64_t now);
  // Whether a request with these header values (empty when absent) names the
  // version of path that Seen gave last.
  bool Unchanged(const std::string& path, std::string_view ifNoneMatch,
                 std::string_view ifModifiedSince) const;

 private:
  struct Current {
    std::string etag;
    int64_t lastModified = 0;
    bool sharesItsSecond = false;  // an earlier version had the same Last-Modified
  };
  mutable std::mutex lock_;
  std::unordered_map<std::string, Current> current_;
};

// Unix seconds as an HTTP date ("Sat, 01 Jul 2006 01:02:03 GMT"), and back;
// -1 for text that is no such date.
std::string HttpDate(int64_t seconds);
int64_t ParseHttpDate(std::string_view text);

}  // namespace boardsim
