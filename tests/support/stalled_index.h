// A board whose thread index holds every reload that asks for it, for tests
// that need a job to stay busy until they are done with it.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/fake_board.h"
#include "tests/support/loopback_server.h"

// Serves the index's path on a loopback server of its own: the answer starts,
// sends nothing, and ends (empty) only when the object goes, the client stops
// reading, or 20 s pass. Counts the requests for the index.
class StalledIndex {
 public:
  StalledIndex() {
    server_.server().Get(
        FakeBoard::kIndexPath, [this](const httplib::Request&, httplib::Response& response) {
          requests_.fetch_add(1);
          response.set_chunked_content_provider(
              "application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!released_.load() && sink.is_writable() &&
                       std::chrono::steady_clock::now() < deadline) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                sink.done();
                return true;
              });
        });
    server_.Start();
  }
  ~StalledIndex() { released_.store(true); }
  StalledIndex(const StalledIndex&) = delete;
  StalledIndex& operator=(const StalledIndex&) = delete;

  // The board's address (no trailing slash).
  std::string address() const { return server_.Url(); }
  // How many requests for the index have come.
  int requests() const { return requests_.load(); }

 private:
  std::atomic<bool> released_{false};
  std::atomic<int> requests_{0};
  LoopbackServer server_;  // last: stopped before the flags go
};
