// Saved pages of a board served as they are, for whole-process benchmarks:
// each page gzipped once, on kept-alive connections, with a fixed ETag, so
// that the server's own work per request stays small beside the client's.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/board-sim/gzip_body.h"

namespace reload_bench {

class StaticBoard {
 public:
  // Saves the pages at the given addresses of the board at `from` (plain, as
  // a client that asks for no encoding gets them) and serves them on a free
  // loopback port. address() is empty when a page could not be saved.
  StaticBoard(const std::string& from, const std::vector<std::string>& pages) {
    httplib::Client board(from);
    for (const std::string& page : pages) {
      const std::string path = page.substr(from.size());
      const auto answer = board.Get(path);
      if (!answer || answer->status != 200) return;
      Page& saved = pages_[path];
      saved.plain = answer->body;
      saved.gzip = boardsim::GzipBytes(answer->body);
      saved.etag = std::to_string(pages_.size());
      saved.etag.insert(saved.etag.begin(), '"');
      saved.etag.push_back('"');
    }
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1000000);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const auto found = pages_.find(req.path);
      if (found == pages_.end()) {
        res.status = 404;
        return;
      }
      const Page& page = found->second;
      res.set_header("ETag", page.etag);
      if (req.get_header_value("If-None-Match") == page.etag) {
        res.status = 304;
        return;
      }
      const bool gzip = boardsim::AcceptsGzip(req.get_header_value("Accept-Encoding"));
      const std::string& body = gzip ? page.gzip : page.plain;
      if (gzip) res.set_header("Content-Encoding", "gzip");
      // A sized provider, which the library never compresses on its own.
      res.set_content_provider(body.size(), "text/html; charset=Shift_JIS",
                               [&body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body.data() + offset, length);
                               });
    });
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) return;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Bound and listening already: connections wait in the backlog until
    // the loop runs.
    address_ = "http://127.0.0.1:" + std::to_string(port);
  }
  ~StaticBoard() {
    // A stop before the loop runs would be lost; the loop starts at once.
    for (int i = 0; i < 5000 && thread_.joinable() && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  StaticBoard(const StaticBoard&) = delete;
  StaticBoard& operator=(const StaticBoard&) = delete;

  const std::string& address() const { return address_; }
  // The saved pages' addresses on this server, in the order given.
  std::vector<std::string> Addresses(const std::vector<std::string>& pages,
                                     const std::string& from) const {
    std::vector<std::string> here;
    for (const std::string& page : pages) here.push_back(address_ + page.substr(from.size()));
    return here;
  }

 private:
  struct Page {
    std::string plain, gzip, etag;
  };
  std::map<std::string, Page> pages_;
  httplib::Server server_;
  std::thread thread_;
  std::string address_;
};

}  // namespace reload_bench
