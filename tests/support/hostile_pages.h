// Thread pages a hostile board serves to make a reload take memory: posts of
// very many names, and pages of as many vote posts as the fetcher lets through.
// Every post is a vote of 2006/07/01 12:00:00 in the board's layout.
//
// A page is written piece by piece, so that a test's server can send pages far
// larger than it keeps: a test whose own memory stays small measures the
// memory of the programs it starts, which inherit its peak when it forks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tests/support/loopback_server.h"

namespace hostile {

// A distinct name text for every n below 36^5, 23 bytes:
// "&lt;&lt;" five digits "＠&gt;&gt;".
inline std::string NameText(size_t n) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string id(5, '0');
  for (size_t i = 5; i-- > 0; n /= 36) id[i] = kDigits[n % 36];
  return "&lt;&lt;" + id + "\x81\x97&gt;&gt;";
}

// What a page holds: `posts` posts of `namesEach` names each, every name of
// the page distinct; with namesEach 0, the shortest vote posts that keep a
// reload walking (a stamp inside the voting window, a code, no name).
struct PageShape {
  size_t posts = 1;
  size_t namesEach = 0;
};

// Writes one page of a shape, a piece at a time.
class PageWriter {
 public:
  explicit PageWriter(PageShape shape) : shape_(shape) {}

  // Appends the next piece of the page (some 64 KiB at most) to out; false
  // when the page is written in full.
  bool Next(std::string& out) {
    if (post_ == shape_.posts) return false;
    if (shape_.namesEach == 0) {
      for (size_t n = 0; n < 1024 && post_ < shape_.posts; ++n, ++post_) out += kBarePost;
      return true;
    }
    if (name_ == 0) {
      out += "<dt>" + std::to_string(post_ + 1) +
             " \x81\x46name\x81\x46"
             "2006/07/01(\x93\x79) 12:00:00 ID:x<dd> [[AAAAAAAA-" +
             std::to_string(1000000 + post_) + "]] ";
    }
    for (size_t n = 0; n < 2048 && name_ < shape_.namesEach; ++n, ++name_) {
      out += NameText(post_ * shape_.namesEach + name_);
    }
    if (name_ == shape_.namesEach) {
      out += "<br>\n";
      name_ = 0;
      ++post_;
    }
    return true;
  }

  // The whole page at once, for tests that parse it in process.
  static std::string Page(PageShape shape) {
    PageWriter writer(shape);
    std::string page;
    while (writer.Next(page)) {
    }
    return page;
  }

 private:
  static constexpr const char* kBarePost =
      "<dt>\x81\x46\x81\x46"
      "2006/07/01(\x93\x79) 12:00:00<dd>[[-]]\n";
  PageShape shape_;
  size_t post_ = 0;
  size_t name_ = 0;
};

// A board of `threads` vote threads whose pages all have one shape, written
// as they are sent.
class Board {
 public:
  Board(size_t threads, PageShape shape) {
    index_ = "<html><body>\n";
    for (size_t t = 0; t < threads; ++t) {
      index_ += "<a href=\"" + std::to_string(1151780000 + t) + "/l50\">" + std::to_string(t + 1) +
                ": Velmora2006\x93\x8A\x95\x5B\x83\x58\x83\x8C (9)</a><br>\n";
    }
    index_ += "</body></html>\n";
    server_.server().Get("/vote/subback.html",
                         [this](const httplib::Request&, httplib::Response& response) {
                           response.set_content(index_, "application/octet-stream");
                         });
    server_.server().Get(
        "/test/read.cgi/vote/.*", [shape](const httplib::Request&, httplib::Response& response) {
          auto writer = std::make_shared<PageWriter>(shape);
          response.set_chunked_content_provider("application/octet-stream",
                                                [writer](size_t, httplib::DataSink& sink) {
                                                  std::string piece;
                                                  if (!writer->Next(piece)) {
                                                    sink.done();
                                                    return true;
                                                  }
                                                  return sink.write(piece.data(), piece.size());
                                                });
        });
    server_.Start();
  }
  std::string Url() const { return server_.Url(); }

 private:
  std::string index_;
  LoopbackServer server_;
};

}  // namespace hostile
