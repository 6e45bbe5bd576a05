// velmora-count against a loopback board that serves what an attacker would:
// posters' names that spell a time, a stamp the clock cannot convert, an
// answer cut inside its header block, an index past the page size cap. Page
// content never ends the run with exit 2; a cut or oversized answer, or one
// of too many lines, is a failed load that keeps the last good ranklist.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/loopback_server.h"
#include "tests/support/raw_answer_server.h"
#include "tests/support/test_directory.h"
#include "tools/ranklist-check/ranklist_check.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kColon = "\x81\x46";
constexpr const char* kOldPage = "<html>the last good ranklist</html>\n";
constexpr const char* kThreadKey = "1151781960";

// A post line as the board writes it: the poster's name between the number's
// colon and the stamp's, the body after "<dd>". date and time are "YYYY/MM/DD"
// and "hh:mm:ss".
std::string PostLine(int number, const std::string& poster, const std::string& date,
                     const std::string& time, const std::string& code, const std::string& vote) {
  return "<dt>" + std::to_string(number) + " " + kColon + "<b>" + poster + "</b>" + kColon + date +
         "(\x93\x79) " + time + " ID:AbCd<dd> [[" + code + "]] &lt;&lt;" + vote +
         "\x81\x97work&gt;&gt;<br>";
}

// A poster's name holding a colon and the given stamp.
std::string NameWithStamp(const std::string& date, const std::string& time) {
  return std::string("x") + kColon + date + "(\x93\x79) " + time;
}

std::string Marked(const std::string& vote) {
  return "<<" + vote + "\x81\x97work>>";
}

struct Expected {
  int64_t total, invalidTime, valid;
  std::map<std::string, int64_t> votes;
};

struct HostileCase {
  const char* label;
  const char* timeZone;
  const char* date;
  std::vector<std::string> posts;  // the thread's lines; unused for raw answers
  const char* rawAnswer;           // the whole answer to every request, or nullptr
  size_t indexBytes;               // an index padded to this size, or 0
  char indexPadding;               // with this byte
  int exitCode;
  const char* stderrText;  // a text stderr must hold
  Expected counts;         // when the run writes the ranklist
};

class CountHostileBoardTest : public testing::Test {
 protected:
  void SetUp() override { output_ = (dir_ / "ranklist.html").string(); }

  TestDirectory dir_{"hostile"};
  std::string output_;
};

TEST_F(CountHostileBoardTest, PageContentNeverEndsTheRunWithExitTwo) {
  const std::string contest = "2006/07/01";
  const std::string longHeader =
      "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1 << 20, 'h') + "\r\n\r\n";
  const HostileCase cases[] = {
      {"a late vote whose name holds an earlier time",
       "UTC0",
       "2006/07/01",
       {PostLine(1, "a", contest, "12:00:00", "AAAAAAAA-1111111", "OnTime"),
        PostLine(2, NameWithStamp(contest, "12:00:00"), contest, "23:30:00", "AAAAAAAA-2222222",
                 "Late")},
       nullptr,
       0,
       ' ',
       0,
       "Ranklist written",
       {2, 1, 1, {{Marked("OnTime"), 1}}}},
      {"the last post's name holds a time in the year 2000",
       "UTC0",
       "2006/07/01",
       {PostLine(1, "a", contest, "12:00:00", "AAAAAAAA-1111111", "First"),
        PostLine(2, NameWithStamp("2000/01/01", "00:00:00"), contest, "13:00:00",
                 "AAAAAAAA-2222222", "Second")},
       nullptr,
       0,
       ' ',
       0,
       "Ranklist written",
       {2, 0, 2, {{Marked("First"), 1}, {Marked("Second"), 1}}}},
      // In Tokyo 1970/01/01 08:59:59 is the second before the epoch, which the
      // clock answers with -1.
      {"a name holding the second before the epoch in Tokyo",
       "Asia/Tokyo",
       "1970/01/01",
       {PostLine(1, "a", "1970/01/01", "08:30:00", "AAAAAAAA-1111111", "First"),
        PostLine(2, NameWithStamp("1970/01/01", "08:59:59"), "1970/01/01", "09:00:00",
                 "AAAAAAAA-2222222", "Second")},
       nullptr,
       0,
       ' ',
       0,
       "Ranklist written",
       {2, 0, 2, {{Marked("First"), 1}, {Marked("Second"), 1}}}},
      {"the last post stamped the second before the epoch in Tokyo",
       "Asia/Tokyo",
       "1970/01/01",
       {PostLine(1, "a", "1970/01/01", "08:30:00", "AAAAAAAA-1111111", "First"),
        PostLine(2, "a", "1970/01/01", "08:59:59", "AAAAAAAA-2222222", "Epoch")},
       nullptr,
       0,
       ' ',
       0,
       "Ranklist written",
       {2, 1, 1, {{Marked("First"), 1}}}},
      {"every answer cut inside its header block",
       "UTC0",
       "2006/07/01",
       {},
       "HTTP/1.1 200 OK\r\nContent-Ty",
       0,
       ' ',
       1,
       "header block cut off",
       {}},
      {"every answer with a header line of 1 MiB",
       "UTC0",
       "2006/07/01",
       {},
       longHeader.c_str(),
       0,
       ' ',
       1,
       "response header line longer than 100 KiB",
       {}},
      {"an index larger than 32 MiB",
       "UTC0",
       "2006/07/01",
       {PostLine(1, "a", contest, "12:00:00", "AAAAAAAA-1111111", "First")},
       nullptr,
       (size_t{32} << 20) + 1,
       ' ',
       1,
       "page larger than 32 MiB",
       {}},
      {"an index of line feeds just below 32 MiB",
       "UTC0",
       "2006/07/01",
       {PostLine(1, "a", contest, "12:00:00", "AAAAAAAA-1111111", "First")},
       nullptr,
       (size_t{32} << 20) - 1,
       '\n',
       1,
       "page of more than 262144 lines",
       {}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(output_, std::ios::binary) << kOldPage;

    std::string index = "<html><body>\n<a href=\"" + std::string(kThreadKey) +
                        "/l50\">1: Velmora2006\x93\x8A\x95\x5B\x83\x58\x83\x8C (2)</a><br>\n";
    if (c.indexBytes > index.size()) index.append(c.indexBytes - index.size(), c.indexPadding);
    std::string thread = "<html><dl>\n";
    for (const std::string& line : c.posts) thread += line + "\n";
    thread += "</dl></html>\n";

    std::unique_ptr<LoopbackServer> pages;
    std::unique_ptr<RawAnswerServer> raw;
    std::string address;
    if (c.rawAnswer != nullptr) {
      raw = std::make_unique<RawAnswerServer>(c.rawAnswer);
      address = raw->Url("");
    } else {
      pages = std::make_unique<LoopbackServer>();
      pages->server().Get("/vote/subback.html",
                          [&](const httplib::Request&, httplib::Response& response) {
                            response.set_content(index, "text/html");
                          });
      pages->server().Get("/test/read.cgi/vote/" + std::string(kThreadKey) + "/",
                          [&](const httplib::Request&, httplib::Response& response) {
                            response.set_content(thread, "text/html");
                          });
      pages->Start();
      address = pages->Url();
    }

    ChildOptions options;
    options.captureStderr = true;
    options.environment = {std::string("TZ=") + c.timeZone};
    ChildProcess count(VELMORA_COUNT,
                       {"--date", c.date, "--no-name-list", "--board", address, "--output", output_,
                        "--connect-timeout", "5"},
                       options);
    count.ReadAll(120s);
    const int exitCode = count.Wait(30s);
    const std::string errors = count.StderrText();
    EXPECT_EQ(exitCode, c.exitCode) << errors;
    EXPECT_NE(errors.find(c.stderrText), std::string::npos) << errors;
    if (c.exitCode != 0) {
      EXPECT_EQ(ReadFileText(output_), kOldPage);
      continue;
    }
    VoteCounts counted;
    std::string error;
    ASSERT_TRUE(ReadRanklist(output_, &counted, &error)) << error;
    EXPECT_EQ(counted.totalVotes, c.counts.total);
    EXPECT_EQ(counted.invalidTimeVotes, c.counts.invalidTime);
    EXPECT_EQ(counted.validVotes, c.counts.valid);
    EXPECT_EQ(counted.votesByName, c.counts.votes);
  }
}

// A thread key and a status line's reason phrase that hold terminal control
// sequences: velmora-count's own lines on stderr show them escaped.
TEST_F(CountHostileBoardTest, OwnStderrLinesShowControlBytesEscaped) {
  const std::string key = "115\x1b[2J\x07";
  LoopbackServer board;
  board.server().Get("/vote/subback.html", [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        "<a href=\"" + key + "/l50\">1: Velmora2006\x93\x8A\x95\x5B\x83\x58\x83\x8C (2)</a>\n",
        "text/html");
  });
  board.Start();
  RawAnswerServer busy("HTTP/1.1 503 Busy\x1b]0;owned\x07\r\nContent-Length: 0\r\n\r\n");
  const struct {
    const char* label;
    std::string address;
    const char* escaped;
    int status;
  } cases[] = {
      // A key that forms no address is skipped, with a warning naming it.
      {"thread key", board.Url(), "its key \"115\\x1b[2J\\x07\" forms no address", 0},
      {"reason phrase", busy.Url(""), "HTTP 503 Busy\\x1b]0;owned\\x07", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ChildProcess count(
        VELMORA_COUNT,
        {"--no-name-list", "--board", c.address, "--output", output_, "--connect-timeout", "5"},
        ChildOptions::CapturingStderr());
    const std::string log = count.ReadAll(60s);
    EXPECT_EQ(count.Wait(30s), c.status);
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    const std::string errors = count.StderrText();
    EXPECT_NE(errors.find(c.escaped), std::string::npos) << errors;
    for (const char byte : errors) {
      EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << errors;
    }
  }
}

}  // namespace
