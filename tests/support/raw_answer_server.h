// A loopback listener that answers every connection with fixed bytes, whatever
// was asked, and then closes it: for answers no HTTP library would send (a
// status line and half a header, say). It serves on a thread of its own for at
// most a minute, so a test that goes wrong cannot hang on it.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class RawAnswerServer {
 public:
  // Listens on a free loopback port at once; throws std::runtime_error when
  // it cannot.
  explicit RawAnswerServer(std::string answer);
  // Stops serving and joins the thread.
  ~RawAnswerServer();
  RawAnswerServer(const RawAnswerServer&) = delete;
  RawAnswerServer& operator=(const RawAnswerServer&) = delete;

  // "http://127.0.0.1:PORT" followed by path.
  std::string Url(const std::string& path = "/page") const;

 private:
  void Serve();

  const std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopped_ = false;
  std::thread thread_;
};
