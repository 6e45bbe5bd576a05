// A board on the loopback server for tests of the board readers: an index page
// and vote-thread pages that the test builds, answered by path, with a count of
// the requests each path received. Unknown paths and failed pages answer 404.
// With validators on, every page carries an ETag made from its bytes and a
// request naming it in If-None-Match is answered 304. Its env (the build's
// name-list site, the default clock) reads the board from it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "board/env.h"
#include "board/page_fetcher.h"
#include "tests/support/loopback_server.h"

class FakeBoard {
 public:
  static constexpr const char* kIndexPath = "/vote/subback.html";

  FakeBoard() {
    server_.server().Get(".*", [this](const httplib::Request& request,
                                      httplib::Response& response) { Answer(request, response); });
    server_.Start();
    env_.boardAddress = server_.Url();
    // A broken test fails in seconds rather than waiting on a dead transfer.
    env_.limits = {5, 5};
  }
  ~FakeBoard() { server_.Stop(); }
  FakeBoard(const FakeBoard&) = delete;
  FakeBoard& operator=(const FakeBoard&) = delete;

  static std::string ThreadPath(const std::string& key) {
    return "/test/read.cgi/vote/" + key + "/";
  }
  // The env of the board's readers: pass it to the session or the loader.
  Env& env() { return env_; }
  const Env& env() const { return env_; }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::string ThreadUrl(const std::string& key) const { return Url(ThreadPath(key)); }

  // One index line listing a vote thread in the board's layout.
  static std::string VoteThreadLine(const std::string& key, int number) {
    return "<a href=\"" + key + "/l50\">" + std::to_string(number) +
           ": Velmora2006\x93\x8A\x95\x5B\x83\x58\x83\x8C (12)</a><br>";
  }
  // The index page listing the given vote-thread keys in order, among other threads.
  void SetIndex(const std::vector<std::string>& keys) {
    std::string body = "<html><body>\n<a href=\"99/l50\">1: chat (3)</a><br>\n";
    int number = 2;
    for (const std::string& key : keys) body += VoteThreadLine(key, number++) + "\n";
    SetPage(kIndexPath, body + "</body></html>\n");
  }

  // One post line: number, poster, date "2006/03/05", time "12:00:00", code.
  static std::string PostLine(int number, const std::string& date, const std::string& time,
                              const std::string& code) {
    return "<dt>" + std::to_string(number) + " \x81\x46name\x81\x46" + date + "(\x93\xfa) " + time +
           " ID:x<dd> [[" + code + "]] &lt;&lt;a\x81\x97w&gt;&gt;<br>";
  }
  // A thread page whose posts carry the given (date, time) stamps, in order.
  void SetThread(const std::string& key,
                 const std::vector<std::pair<std::string, std::string>>& stamps) {
    std::string body = "<html><dl>\n";
    int number = 1;
    for (const auto& [date, time] : stamps) {
      body += PostLine(number, date, time, "AAAAAAAA-BBBBBB" + std::to_string(number % 10)) + "\n";
      ++number;
    }
    SetPage(ThreadPath(key), body + "</dl></html>\n");
  }

  void SetPage(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> lock(lock_);
    pages_[path] = std::move(body);
  }
  void RemovePage(const std::string& path) {
    std::lock_guard<std::mutex> lock(lock_);
    pages_.erase(path);
  }
  int Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(lock_);
    const auto found = requests_.find(path);
    return found == requests_.end() ? 0 : found->second;
  }
  void ResetRequests() {
    std::lock_guard<std::mutex> lock(lock_);
    requests_.clear();
    notModified_.clear();
    conditional_.clear();
  }
  void SendValidators(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    validators_ = on;
  }
  // Requests of path that carried If-None-Match, and those answered 304.
  int ConditionalRequests(const std::string& path) const { return CountOf(conditional_, path); }
  int NotModified(const std::string& path) const { return CountOf(notModified_, path); }

 private:
  int CountOf(const std::map<std::string, int>& counts, const std::string& path) const {
    std::lock_guard<std::mutex> lock(lock_);
    const auto found = counts.find(path);
    return found == counts.end() ? 0 : found->second;
  }

  void Answer(const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    std::lock_guard<std::mutex> lock(lock_);
    ++requests_[path];
    const std::string asked = request.get_header_value("If-None-Match");
    if (!asked.empty()) ++conditional_[path];
    const auto found = pages_.find(path);
    if (found == pages_.end()) {
      response.status = 404;
      return;
    }
    if (validators_) {
      std::string etag = std::to_string(std::hash<std::string>()(found->second));
      etag.insert(etag.begin(), '"');
      etag.push_back('"');
      response.set_header("ETag", etag);
      if (asked == etag) {
        ++notModified_[path];
        response.status = 304;
        return;
      }
    }
    response.set_content(found->second, "text/html; charset=Shift_JIS");
  }

  LoopbackServer server_;
  Env env_;
  mutable std::mutex lock_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, int> requests_;
  std::map<std::string, int> conditional_;
  std::map<std::string, int> notModified_;
  bool validators_ = false;
};
