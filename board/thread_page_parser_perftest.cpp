// Throughput of the thread page parser on a 1000-post vote thread, from lines
// (against cutting the same page into lines) and from the body in place, as a
// load reads it; and on single hostile post lines of 1 MB and 10 MB, which
// must parse in time linear in their length, their poster features too.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "board/post_line_scan.h"
#include "board/poster_features.h"
#include "counting/records.h"

namespace {

constexpr std::string_view kColon = "\x81\x46";
constexpr std::string_view kAt = "\x81\x97";
constexpr std::string_view kPoster = "\x96\xbc\x96\xb3\x82\xb5\x82\xb3\x82\xf1";  // nameless
constexpr std::string_view kDayMarks[] = {"\x93\x79", "\x93\xfa", "\x8c\x8e"};
constexpr std::string_view kCharacters[] = {"\x88\x9f\x97\x9b",
                                            "\x83\x86\x83\x8a\x83\x8a",
                                            "\x90\x5e\x8d\xb9",
                                            "Alice&nbsp;Margatroid",
                                            "\x8f\xad\x8f\x97&nbsp;\x82\x60",
                                            "\x83\x8c\x83\x80",
                                            "\x96\x82\x97\x9d\x8d\xb2",
                                            "\x8f\x5c\x98\x5a\x96\xe9&nbsp;\x8d\xe7\x96\xe9"};
constexpr std::string_view kWorks[] = {"\x93\x8c\x95\xfb", "Tsukihime",
                                       "\x83\x4b\x83\x93\x83\x5f\x83\x80"};
constexpr std::string_view kBodyWords[] = {
    "\x82\xa8\x82\xcb\x82\xaa\x82\xa2\x82\xb5\x82\xdc\x82\xb7",
    "\x8d\xa1\x93\xfa\x82\xe0",
    "\x89\x9e\x89\x87",
    "\x93\x8a\x95\x5b",
    "(^^)",
    "sage"};

// A small fixed generator, so that every run measures the same page.
struct Lcg {
  uint32_t state = 20060701;
  uint32_t Next(uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

std::string Code(Lcg& random) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string code = "[[";
  for (int i = 0; i < 16; ++i) {
    code += i == 8 ? '-' : kAlphabet[random.Next(sizeof kAlphabet - 1)];
  }
  return code + "]]";
}

std::string PostLine(int number, Lcg& random) {
  char header[96];
  std::snprintf(header, sizeof header, "<dt>%d ", number);
  std::string line = header;
  line += kColon;
  line += "<font color=green><b>";
  line += kPoster;
  line += "</b></font>";
  line += kColon;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "2006/07/01(%.*s) %02u:%02u:%02u ID:%08X<br><dd> ",
                static_cast<int>(kDayMarks[0].size()), kDayMarks[random.Next(3)].data(),
                1 + random.Next(22), random.Next(60), random.Next(60),
                random.Next(0x10000) << 16 | random.Next(0x10000));
  line += stamp;
  line += Code(random);
  line += " <br> ";
  const uint32_t names = 1 + random.Next(3);
  for (uint32_t i = 0; i < names; ++i) {
    line += "&lt;&lt;";
    line += kCharacters[random.Next(std::size(kCharacters))];
    line += kAt;
    line += kWorks[random.Next(std::size(kWorks))];
    line += "&gt;&gt; <br> ";
  }
  const uint32_t words = 4 + random.Next(14);
  for (uint32_t i = 0; i < words; ++i) {
    line += kBodyWords[random.Next(std::size(kBodyWords))];
    line += random.Next(4) == 0 ? "<br> " : " ";
  }
  return line + "<br><br>";
}

std::string VoteThreadPage() {
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n"
      "<title>\x93\x8a\x95\x5b\x83\x58\x83\x8c \x82\xbb\x82\xcc"
      "12</title></head>\n"
      "<body bgcolor=#efefef text=black link=blue alink=red vlink=#660099>\n"
      "<a href=\"/vote/\">\x81\xa1\x8c\x66\x8e\xa6\x94\xc2\x82\xc9\x96\xdf\x82\xe9\x81\xa1</a>"
      " <a href=\"./\">\x91\x53\x95\x94</a> <a href=\"./l50\">\x8d\xc5\x90\x56"
      "50</a>\n"
      "<hr><font size=+2 color=red>\x93\x8a\x95\x5b\x83\x58\x83\x8c \x82\xbb\x82\xcc"
      "12</font><dl>\n";
  Lcg random;
  for (int number = 1; number <= 1000; ++number) page += PostLine(number, random) + "\n";
  page +=
      "</dl><hr><a href=\"./\">\x91\x53\x95\x94\x93\xc7\x82\xde</a>\n"
      "<form method=POST action=\"../test/bbs.cgi\"><input type=submit value=\"\x8f\x91\x82\xab"
      "\x8d\x9e\x82\xde\" name=submit><input type=hidden name=bbs value=vote></form>\n"
      "<p>read.cgi ver 05.04.00 2006/06/30</p></body></html>\n";
  return page;
}

// Cuts at every line feed, as the page fetcher delivers a page.
std::vector<std::string> CutIntoLines(const std::string& page) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < page.size()) {
    const void* found = std::memchr(page.data() + start, '\n', page.size() - start);
    if (!found) {
      lines.emplace_back(page, start);
      break;
    }
    const size_t end = static_cast<const char*>(found) - page.data();
    lines.emplace_back(page, start, end - start);
    start = end + 1;
  }
  return lines;
}

const std::string& Page() {
  static const std::string page = VoteThreadPage();
  return page;
}

void BM_CutLines(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    std::vector<std::string> lines = CutIntoLines(page);
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CutLines);

void BM_CutLinesAndParsePosts(benchmark::State& state) {
  const std::string& page = Page();
  size_t posts = 0;
  for (auto _ : state) {
    std::vector<std::string> lines = CutIntoLines(page);
    ThreadRecord thread;
    thread.ParsePosts(lines);
    posts = thread.posts.size();
    benchmark::DoNotOptimize(thread.posts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["posts"] = static_cast<double>(posts);
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_CutLinesAndParsePosts);

// The path a load takes: the page body read in place, no lines made.
void BM_ParsePage(benchmark::State& state) {
  const std::string& page = Page();
  size_t posts = 0;
  for (auto _ : state) {
    ThreadRecord thread;
    thread.ParsePage(page);
    posts = thread.posts.size();
    benchmark::DoNotOptimize(thread.posts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["posts"] = static_cast<double>(posts);
}
BENCHMARK(BM_ParsePage);

// For reference: what keeping the posts costs by itself. The same cutting,
// then the same records as the parser makes, copied from parsed ones without
// reading a line: the allocations that any parser filling these records pays.
void BM_CutLinesAndCopyRecords(benchmark::State& state) {
  const std::string& page = Page();
  ThreadRecord parsed;
  parsed.ParsePosts(CutIntoLines(page));
  for (auto _ : state) {
    std::vector<std::string> lines = CutIntoLines(page);
    benchmark::DoNotOptimize(lines.data());
    ThreadRecord thread;
    for (const PostRecord& post : parsed.posts) thread.posts.push_back(post);
    benchmark::DoNotOptimize(thread.posts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CutLinesAndCopyRecords);

// For reference: finding the line ends alone, without copying any line.
void BM_ScanLineEnds(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    size_t lines = 0;
    const char* at = page.data();
    const char* end = at + page.size();
    while (const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
      at = static_cast<const char*>(found) + 1;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScanLineEnds);

// For reference: the one walk of each line of the page alone, with each
// width of the scan (0 narrow, 1 AVX2, 2 AVX-512) that the processor has.
void BM_ScanPageLines(benchmark::State& state) {
  const auto width = static_cast<PostLineScan::Width>(state.range(0));
  if (!PostLineScan::CanScanWith(width)) {
    state.SkipWithError("this processor cannot scan with this width");
    return;
  }
  const std::string& page = Page();
  const std::vector<std::string> lines = CutIntoLines(page);
  PostLineScan scan;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      scan.ScanWith(line, width);
      benchmark::DoNotOptimize(&scan);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScanPageLines)->ArgName("width")->DenseRange(0, 2);

// For reference: what the poster's features cost by themselves, read from the
// same page's post lines, cut into their parts beforehand.
void BM_PosterFeatures(benchmark::State& state) {
  static const std::vector<std::string> lines = CutIntoLines(Page());
  std::vector<PostLineParts> parts;
  for (const std::string_view line : lines) {
    const size_t first = line.find(kColon);
    const size_t body = line.find("<dd>");
    if (!line.starts_with("<dt>") || first == std::string::npos || body == std::string::npos) {
      continue;
    }
    const size_t stamp = line.rfind(kColon, body);
    parts.push_back({line.substr(first + kColon.size(), stamp - first - kColon.size()),
                     line.substr(stamp + kColon.size(), body - stamp - kColon.size()),
                     line.substr(body + 4)});
  }
  SYSTEMTIME time{};
  time.wHour = 12;
  for (auto _ : state) {
    uint64_t hashes = 0;
    for (const PostLineParts& post : parts) hashes += PosterFeaturesOf(post, time).wordsHash;
    benchmark::DoNotOptimize(hashes);
  }
  state.counters["posts"] = static_cast<double>(parts.size());
}
BENCHMARK(BM_PosterFeatures);

// A post line whose body is filler repeated to size bytes. With a code in
// front, the names are searched as well.
std::string HostileLine(std::string_view filler, std::string_view tail, bool withCode,
                        size_t size) {
  std::string line =
      "<dt>1 \x81\x46name\x81\x46"
      "2006/07/01(\x93\x79) 12:00:00 ID:x<dd> ";
  if (withCode) line += "[[AAAAAAAA-BBBBBBB]] ";
  line.reserve(size + tail.size() + 64);
  while (line.size() < size) line += filler;
  line += tail;
  return line;
}

enum HostileKind { kCodeOpenings, kAbandonedNames, kManyNames, kUnclosedOpenings };

std::string HostilePage(HostileKind kind, size_t size) {
  switch (kind) {
    case kCodeOpenings:  // every "[[" before one "]]", no "-" before it
      return HostileLine("[[", "]] -", false, size);
    case kAbandonedNames:  // every "&lt;&lt;" cut by a "<br>" before one closing
      return HostileLine("&lt;&lt;<br>", "&gt;&gt;", true, size);
    case kManyNames: {  // distinct names, then each one again
      std::string names;
      for (int i = 0; names.size() < size / 2; ++i) {
        names += "&lt;&lt;n" + std::to_string(i) + "\x81\x97w&gt;&gt; ";
      }
      return HostileLine(names, names, true, names.size());
    }
    case kUnclosedOpenings:  // a vote's body of name and code openings that nothing closes
      return HostileLine("&lt;&lt;x [[y ", "", true, size);
  }
  return {};
}

void BM_ParseHostileLine(benchmark::State& state) {
  const auto kind = static_cast<HostileKind>(state.range(0));
  const std::vector<std::string> lines = {HostilePage(kind, static_cast<size_t>(state.range(1)))};
  size_t posts = 0;
  for (auto _ : state) {
    ThreadRecord thread;
    thread.ParsePosts(lines);
    posts = thread.posts.size();
    benchmark::DoNotOptimize(thread.posts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines[0].size()));
  state.counters["posts"] = static_cast<double>(posts);
  state.counters["line_bytes"] = static_cast<double>(lines[0].size());
}
BENCHMARK(BM_ParseHostileLine)
    ->ArgNames({"kind", "bytes"})
    ->ArgsProduct({{kCodeOpenings, kAbandonedNames, kManyNames, kUnclosedOpenings},
                   {1 << 20, 10 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
