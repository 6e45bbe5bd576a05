// The page a fetch brings: its bytes cut into lines, failures that leave the
// caller's lines alone, the write callback, the size caps and decoding.
#include "board/page_fetcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "board/fetch_job_scope.h"
#include "tests/support/loopback_server.h"
#include "tests/support/output_capture.h"
#include "tests/support/page_fetches.h"
#include "tests/support/raw_answer_server.h"

namespace page_fetcher_test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// ---- Bodies into lines ----

TEST_F(PageFetcherTest, CutsTheBodyAtEveryLineFeedKeepingAllOtherBytes) {
  struct Case {
    const char* name;
    std::string body;
    Lines lines;
  };
  // A line feed ends a line and does not open a new one, so "a\nb" and "a\nb\n" both give two
  // lines and "\n" gives one empty line. The texts with a zero byte need the s suffix: a plain
  // literal would be cut at that byte when made into a string.
  const Case cases[] = {
      {"empty body", "", {}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"final line feed", "a\nb\n", {"a", "b"}},
      {"two adjacent line feeds", "a\n\nb", {"a", "", "b"}},
      {"carriage returns kept", "a\r\nb\r\n", {"a\r", "b\r"}},
      {"only a line feed", "\n", {""}},
      {"zero byte and Shift_JIS bytes",
       "x\0y\x93\x8A\x95\x5B\x83\x58\x83\x8C\n\x81\x97\xFC\xFC\x80\xFF"s,
       {"x\0y\x93\x8A\x95\x5B\x83\x58\x83\x8C"s, "\x81\x97\xFC\xFC\x80\xFF"}},
      {"many writes", Joined(ManyLines()), ManyLines()},
  };
  LoopbackServer server;
  // The number in the path picks the case. The handler reads the table by reference, so the table
  // is declared before the server and outlives it.
  server.server().Get(R"(/body/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string& body = cases[std::stoul(req.matches[1])].body;
    // The size is passed beside the pointer, so the body with a zero byte is served whole.
    res.set_content(body.data(), body.size(), "application/octet-stream");
  });
  server.Start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The old line must be gone after each success, even after the empty body, which expects no
    // lines at all.
    Lines lines{"stale"};
    EXPECT_TRUE(Fetch(env_, server.Url("/body/" + std::to_string(i)), lines).ok);
    EXPECT_EQ(lines, cases[i].lines);
  }
}

TEST_F(PageFetcherTest, BodyFetchedIntoAStringOutlivesLaterFetchesAndFailuresLeaveIt) {
  LoopbackServer server;
  server.server().Get("/first", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("first\npage\n", "text/plain");
  });
  server.server().Get("/second", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("second", "text/plain");
  });
  server.Start();
  StdoutCapture capture;
  std::string first = "stale";
  std::string second = "held";
  EXPECT_TRUE(FetchPageInto(env_, server.Url("/first").c_str(), first, nullptr));
  EXPECT_TRUE(FetchPageInto(env_, server.Url("/second").c_str(), second, nullptr));
  // No route serves this path, so the server answers 404. By now the string holds the page of the
  // fetch before, and that is what must survive.
  EXPECT_FALSE(FetchPageInto(env_, server.Url("/missing").c_str(), second, nullptr));
  Lines lines;
  EXPECT_TRUE(FetchPageLines(env_, server.Url("/second").c_str(), lines, nullptr));
  capture.Finish();
  // Compared only after three more fetches, so a result that still shared storage with the fetcher
  // would show a later page's bytes here.
  EXPECT_EQ(first, "first\npage\n");
  EXPECT_EQ(second, "second");
}

// ---- Failures leave the caller's lines alone ----

TEST_F(PageFetcherTest, FailsOnAStatusOutsideTheSuccessRange) {
  struct Case {
    int status;
    bool ok;
    Lines lines;
  };
  // 204 is a success without a body: the held lines are replaced by none. The failing statuses do
  // send a text, so held lines in their rows show that an error page's body never reaches the
  // caller.
  const Case cases[] = {
      {200, true, {"status 200"}}, {204, true, {}},          {302, false, kHeldLines},
      {404, false, kHeldLines},    {503, false, kHeldLines},
  };
  LoopbackServer server;
  server.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    // The redirect leads to a page that would succeed if it were followed.
    if (res.status == 302) res.set_header("Location", "/status/200");
    // HTTP allows no body in a 204 answer.
    if (res.status != 204)
      res.set_content("status " + std::to_string(res.status) + "\n", "text/plain");
  });
  server.Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Lines lines = kHeldLines;
    EXPECT_EQ(Fetch(env_, server.Url("/status/" + std::to_string(c.status)), lines).ok, c.ok);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(PageFetcherTest, FailedTransferKeepsLinesAndPrintsOnlyTheCounter) {
  const std::string part(1000, 'p');
  LoopbackServer server;
  server.server().Get("/cut/sized", [&](const httplib::Request&, httplib::Response& res) {
    // Declares 4096 bytes but delivers 1000: the first call, at offset 0, writes the part, and the
    // next, at offset 1000, returns false, which makes the server drop the connection with 3096
    // bytes still owed.
    res.set_content_provider(4096, "text/plain",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               return offset == 0 && sink.write(part.data(), part.size());
                             });
  });
  server.server().Get("/cut/chunked", [&](const httplib::Request&, httplib::Response& res) {
    // With no declared length, only the closing chunk tells the client that the body is complete.
    // The second call returns false before that chunk is sent, so the end of the connection has to
    // count as a failure.
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       return offset == 0 && sink.write(part.data(), part.size());
                                     });
  });
  server.Start();
  // Started only to be given a port and then stopped, which leaves an address where nothing
  // listens. The URL is taken while the server still runs.
  LoopbackServer gone;
  gone.Start();
  const std::string closedPort = gone.Url("/page");
  gone.Stop();

  const std::pair<const char*, std::string> cases[] = {
      {"closed port", closedPort},
      {"connection closed inside a sized body", server.Url("/cut/sized")},
      {"connection closed inside a chunked body", server.Url("/cut/chunked")},
  };
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    Lines lines = kHeldLines;
    const FetchOutcome outcome = Fetch(env_, url, lines);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(lines, kHeldLines);
    // Holds for the closed port too, where no byte of a page arrives: the counter's field for 0
    // must still be the first thing printed.
    EXPECT_TRUE(outcome.printed.starts_with(CounterField(0)));
    EXPECT_TRUE(CounterValues(outcome.printed)) << outcome.printed;
  }
}

// ---- Write callback ----

TEST_F(PageFetcherTest, WriteCallbackAppendsTheProductOfSizeAndCount) {
  struct Case {
    size_t size;
    size_t count;
    std::string buffer;
  };
  // 2 x 3 takes six bytes of the data: 81, 97, the zero byte, b, carriage return and line feed.
  // "rest" must stay out, so the length comes from the two factors and not from a terminator. With
  // either factor 0 the buffer stays as it was.
  const Case cases[] = {{0, 5, "kept"}, {5, 0, "kept"}, {2, 3, "kept\x81\x97\0b\r\n"s}};
  char data[] = "\x81\x97\0b\r\nrest";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.count));
    g_receiveBuffer = "kept";
    // libcurl takes a return value other than the number of bytes offered as a write error and
    // ends the transfer, so an empty write has to return 0.
    EXPECT_EQ(AppendReceivedData(data, c.size, c.count, nullptr), c.size * c.count);
    EXPECT_EQ(g_receiveBuffer, c.buffer);
  }
}

// ---- Size cap and total time ----

TEST_F(PageFetcherTest, PageAboveTheCapFailsWithoutBeingReceivedWhole) {
  // A stream that would go on far past the cap, with and without a declared
  // length; a fetch that did not stop at the cap would take minutes here.
  const std::string block(1 << 20, 'x');
  // 1 GiB, or 1024 blocks of 1 MiB. As a whole number of blocks, the sized body ends exactly at
  // its declared length.
  constexpr size_t kOffered = size_t{1} << 30;
  // Written on a server thread and read by the test, hence atomic.
  std::atomic<size_t> sent = 0;
  LoopbackServer server;
  const auto provide = [&](size_t offset, httplib::DataSink& sink) {
    // Ends the chunked body properly, so a fetch that ignored the cap would succeed and be caught
    // by the checks below instead of running on for ever.
    if (offset >= kOffered) {
      sink.done();
      return true;
    }
    // The offset counts what earlier calls have written, without the block about to go out.
    sent = offset;
    return sink.write(block.data(), block.size());
  };
  server.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", provide);
  });
  server.server().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        kOffered, "application/octet-stream",
        [&](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
  });
  server.server().Get("/exact", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kMaxPageBytes, 'e'), "application/octet-stream");
  });
  server.Start();
  for (const char* path : {"/chunked", "/sized"}) {
    SCOPED_TRACE(path);
    // A new log for each pass, so that the count below is about this one fetch.
    FailureLog log;
    Lines lines = kHeldLines;
    EXPECT_FALSE(Fetch(env_, server.Url(path), lines).ok);
    EXPECT_EQ(lines, kHeldLines);
    EXPECT_LE(g_receiveBuffer.size(), kMaxPageBytes);
    // The server may run ahead of the client by what the socket buffers hold, so the bound is a
    // loose half of the offer, 512 MiB, and not the cap itself.
    EXPECT_LT(sent.load(), kOffered / 2);
    const std::vector<FetchFailure> failures = log.Take();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, "page larger than 32 MiB");
  }
  Lines lines;
  EXPECT_TRUE(Fetch(env_, server.Url("/exact"), lines).ok);
  // The cap is inclusive: a page of exactly kMaxPageBytes is accepted, and without a line feed it
  // is a single line of that size.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kMaxPageBytes);
}

// Lines cost more than their bytes: a page may be cut into at most
// kMaxPageLines of them, however few bytes it has.
TEST_F(PageFetcherTest, PageOfTooManyLinesFailsAndLeavesTheLinesAsTheyWere) {
  // The limit is on lines, not on line feeds or bytes. In the row with "\n\nx" the long run, the
  // empty line and "x" make 3. In the next row the first of the 262143 line feeds ends the long
  // line and the other 262142 each add an empty one, 262143 in all. With 262144 line feeds and a
  // final "x" the count is 262145, one too many.
  const struct {
    const char* label;
    std::string body;
    bool ok;
    size_t lines;
  } cases[] = {
      {"the most lines, each ended", std::string(kMaxPageLines, '\n'), true, kMaxPageLines},
      {"one more line, without a line feed", std::string(kMaxPageLines, '\n') + "x", false, 0},
      {"line feeds up to the byte cap", std::string(kMaxPageBytes, '\n'), false, 0},
      {"a long body of few lines", std::string(3 * kMaxPageLines, 'x') + "\n\nx", true, 3},
      {"the most lines after a long one",
       std::string(kMaxPageLines, 'x') + std::string(kMaxPageLines - 1, '\n'), true,
       kMaxPageLines - 1},
      {"one line too many after a long one",
       std::string(kMaxPageLines, 'x') + std::string(kMaxPageLines, '\n') + "x", false, 0},
  };
  LoopbackServer server;
  // One route serves all the cases: the loop points this at a case's body before it fetches, and
  // the handler reads it while that fetch waits.
  const std::string* body = nullptr;
  server.server().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(*body, "application/octet-stream");
  });
  server.Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    body = &c.body;
    FailureLog log;
    Lines lines = kHeldLines;
    EXPECT_EQ(Fetch(env_, server.Url("/page"), lines).ok, c.ok);
    const std::vector<FetchFailure> failures = log.Take();
    if (c.ok) {
      EXPECT_EQ(lines.size(), c.lines);
      EXPECT_TRUE(failures.empty());
      continue;
    }
    EXPECT_EQ(lines, kHeldLines);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, "page of more than 262144 lines");
  }
}

TEST_F(PageFetcherTest, TotalTimeLimitEndsAPageThatKeepsTrickling) {
  EXPECT_EQ(FetchLimits{}.totalSeconds, 600);
  // A byte every 100 ms for up to kHold: never silent for a second, so only
  // the total limit can end it early.
  LoopbackServer server;
  const auto start = std::chrono::steady_clock::now();
  server.server().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t, httplib::DataSink& sink) {
                                       // Past kHold the page ends normally. Without a working
                                       // total limit the fetch would then succeed and fail the
                                       // test rather than hang it.
                                       if (std::chrono::steady_clock::now() - start > kHold) {
                                         sink.done();
                                         return true;
                                       }
                                       std::this_thread::sleep_for(100ms);
                                       return sink.write("t", 1);
                                     });
  });
  server.Start();
  // The other two limits are far above the total of one second, so neither can be the one that
  // ends the fetch.
  env_.limits = {.connectTimeoutSeconds = 30, .stallSeconds = 30, .totalSeconds = 1};
  FailureLog log;
  Lines lines = kHeldLines;
  EXPECT_FALSE(Fetch(env_, server.Url("/trickle"), lines).ok);
  EXPECT_EQ(lines, kHeldLines);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHold);
  const std::vector<FetchFailure> failures = log.Take();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].cause.starts_with(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)))
      << failures[0].cause;
}

// ---- Compression ----

// body compressed by zlib: windowBits 31 gives gzip, 15 the zlib (deflate) form.
std::string Compressed(const std::string& body, int windowBits) {
  // Zeroed fields make zlib use its own allocator.
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("deflateInit2");
  // The bound is asked for after the stream is set up, since it depends on the settings. A buffer
  // of that size lets a single deflate call with Z_FINISH complete the stream.
  std::string out(deflateBound(&stream, body.size()), '\0');
  // zlib declares its input pointer without const but does not write through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked after deflateEnd, so the stream's memory is released on failure as well.
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

TEST_F(PageFetcherTest, EncodedAnswersDecodeToThePlainLinesAndTheCounterShowsWireBytes) {
  const Lines plain = ManyLines();
  const std::string body = Joined(plain);
  const std::string gzip = Compressed(body, 31);
  std::string corrupt = gzip;
  // Inverts bytes 20 to 59. The gzip header written here is 10 bytes long, so the answer still
  // passes for gzip and the damage lies in the compressed data.
  for (size_t i = 20; i < 60; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
  struct Case {
    const char* name;
    const char* encoding;
    std::string wire;
    bool ok;
  };
  const Case cases[] = {
      {"plain", nullptr, body, true},
      {"gzip", "gzip", gzip, true},
      {"deflate", "deflate", Compressed(body, 15), true},
      {"corrupt gzip", "gzip", corrupt, false},
  };
  std::vector<std::string> acceptEncodings;
  std::mutex acceptLock;
  LoopbackServer server;
  server.server().Get(
      R"(/encoded/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        {
          std::lock_guard<std::mutex> lock(acceptLock);
          acceptEncodings.push_back(req.get_header_value("Accept-Encoding"));
        }
        const Case& c = cases[std::stoul(req.matches[1])];
        if (c.encoding) res.set_header("Content-Encoding", c.encoding);
        // The provider runs after this handler has returned, so it must refer to the case in the
        // table, not to a copy local to the handler.
        const std::string& wire = c.wire;
        res.set_content_provider(wire.size(), "application/octet-stream",
                                 [&wire](size_t offset, size_t length, httplib::DataSink& sink) {
                                   // At most 16384 bytes a call, so a longer body goes out in
                                   // several writes; the next call's offset follows from what was
                                   // written.
                                   return sink.write(wire.data() + offset,
                                                     std::min<size_t>(length, 16384));
                                 });
      });
  server.Start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    FailureLog log;
    Lines lines = kHeldLines;
    const FetchOutcome outcome = Fetch(env_, server.Url("/encoded/" + std::to_string(i)), lines);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(lines, c.ok ? plain : kHeldLines);
    const std::vector<FetchFailure> failures = log.Take();
    EXPECT_EQ(failures.size(), c.ok ? 0u : 1u);
    if (c.ok) {
      const std::optional<std::vector<int>> counts = CounterValues(outcome.printed);
      ASSERT_TRUE(counts) << outcome.printed;
      // The last counter value is the size on the wire in KiB, rounded to the nearest: 1400 bytes
      // give 1 and 1536 give 2. For the compressed cases this differs from the size of the decoded
      // text.
      EXPECT_EQ(counts->back(), static_cast<int>(c.wire.size() / 1024.0 + 0.5));
    } else if (!failures.empty()) {
      EXPECT_TRUE(failures[0].cause.starts_with(curl_easy_strerror(CURLE_BAD_CONTENT_ENCODING)) ||
                  failures[0].cause.starts_with(curl_easy_strerror(CURLE_PARTIAL_FILE)))
          << failures[0].cause;
    }
  }
  std::lock_guard<std::mutex> lock(acceptLock);
  // Each request is checked, that of the plain case included: the fetcher offers both encodings
  // before it knows what the server will send.
  for (const std::string& accepted : acceptEncodings) {
    EXPECT_NE(accepted.find("gzip"), std::string::npos) << accepted;
    EXPECT_NE(accepted.find("deflate"), std::string::npos) << accepted;
  }
}

}  // namespace
}  // namespace page_fetcher_test
