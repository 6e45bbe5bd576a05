// A small hand-made contest day (2006/07/01, limit 1, the day's list applied)
// whose pages hold every verdict and every near-miss kind, for the tests of
// the outputs that explain a count. The pages are parsed by the real parser,
// so the post numbers, codes and stamps are the parser's own.
//
// Thread 0 (counted), post number: what it is
//    1  valid vote for SAKURA                        code kCodeA
//    2  repeated code (kCodeA, first used by post 1)
//    3  before the window (00:30:00)
//    4  after the window (23:01:00)
//    5  another day (2006/07/02 12:00:00)
//    6  too many names of group 1 (SAKURA and HIKARI; limit 1)
//    7  "[[" with no code: near miss brackets-without-code, not a post
//    8  a name without "＠": near miss, valid vote without names
//    9  a name broken by "<br>": near miss, valid vote without names
//   10  "&lt;&lt;" never closed: near miss, valid vote without names
//   11  a name in full-width brackets: near miss, valid vote without names
//   12  a name in plain "<<" ">>": near miss, valid vote without names
//   13  a stamp without seconds' field: near miss, valid vote (12:34:00)
//   14  a short code: near miss, valid vote for TSUBASA
//   15  a long code: near miss, valid vote for HIKARI (the last post, 22:00)
// Thread 1: not loaded, one post.
// Thread 2: last post before the window (2006/06/30 23:00:00), one post.
// The list's group 2 also holds a name written with "&nbsp;", which no vote
// can match: near miss unmatchable-list-name.
#pragma once

#include <string>
#include <vector>

#include "counting/records.h"
#include "tests/support/contest_options.h"

namespace handmade {

#define HM_COLON "\x81\x46"
#define HM_AT "\x81\x97"
#define HM_SAT "(\x93\x79)"

inline const std::string kSakura = "<<\x82\xB3\x82\xAD\x82\xE7" HM_AT "\x8D\xEC\x95\x69>>";
inline const std::string kHikari = "<<\x82\xD0\x82\xA9\x82\xE8" HM_AT "\x8D\xEC\x95\x69>>";
inline const std::string kTsubasa = "<<\x82\xC2\x82\xCE\x82\xB3" HM_AT "\x8D\xEC\x95\x69>>";
inline const std::string kNbspListed = "<<\x82\xE4\x82\xAB&nbsp;" HM_AT "\x8D\xEC\x95\x69>>";
inline const std::string kGroup1 = "\x83\x4F\x83\x8B\x81\x5B\x83\x76\x82\x50";  // "グループ１"
inline const std::string kGroup2 = "\x83\x4F\x83\x8B\x81\x5B\x83\x76\x82\x51";  // "グループ２"
inline const char* const kUrl0 = "http://board.test/test/read.cgi/vote/1151700000/";
inline const char* const kUrl1 = "http://board.test/test/read.cgi/vote/1151600000/";
inline const char* const kUrl2 = "http://board.test/test/read.cgi/vote/1151500000/";

inline const std::string kCodeA = "[[ABCDEFGH-1234567]]";
inline const std::string kShortCode = "[[ab-cd]] tail of text";
inline const std::string kLongCode = "[[ABCDEFGHIJ-KLMNOPQRST]]";

// A name as a vote writes it: escaped markers around the text between "<<" and ">>".
inline std::string Vote(const std::string& stored) {
  return "&lt;&lt;" + stored.substr(2, stored.size() - 4) + "&gt;&gt;";
}

inline std::string Line(int number, const std::string& stamp, const std::string& body) {
  return "<dt>" + std::to_string(number) +
         " " HM_COLON "<font color=green><b>poster</b></font>" HM_COLON + stamp +
         " ID:abcdefgh<dd> " + body + " <br><br>";
}

inline std::string OnDay(const char* time) {
  return std::string("2006/07/01" HM_SAT " ") + time;
}

inline std::vector<std::string> Thread0Lines() {
  return {
      "<html><body><dl>",
      Line(1, OnDay("10:00:00"), kCodeA + "<br>" + Vote(kSakura)),
      Line(2, OnDay("10:01:00"), kCodeA + "<br>" + Vote(kHikari)),
      Line(3, OnDay("00:30:00"), "[[BEFOREWI-NDOW001]]<br>" + Vote(kSakura)),
      Line(4, OnDay("23:01:00"), "[[AFTERWIN-DOW0001]]<br>" + Vote(kSakura)),
      Line(5, "2006/07/02" HM_SAT " 12:00:00", "[[OTHERDAY-0000001]]<br>" + Vote(kSakura)),
      Line(6, OnDay("11:00:00"), "[[TOOMANYN-AMES001]]<br>" + Vote(kSakura) + Vote(kHikari)),
      Line(7, OnDay("11:30:00"), "[[no code here]]<br>" + Vote(kSakura)),
      Line(8, OnDay("12:00:00"), "[[NOATSIGN-0000001]]<br>&lt;&lt;sakura&gt;&gt;"),
      Line(9, OnDay("12:10:00"), "[[BROKENBY-BREAK01]]<br>&lt;&lt;saku<br>ra" HM_AT "x&gt;&gt;"),
      Line(10, OnDay("12:20:00"), "[[UNCLOSED-0000001]]<br>&lt;&lt;sakura" HM_AT "x"),
      Line(11, OnDay("12:30:00"), "[[FULLWIDT-H000001]]<br>\x81\x83\x81\x83sakura" HM_AT "x"),
      Line(12, OnDay("12:40:00"), "[[UNESCAPE-D000001]]<br><<sakura" HM_AT "x>>"),
      Line(13, OnDay("12:34"), "[[NOSECOND-S000001]]<br>" + Vote(kSakura)),
      Line(14, OnDay("13:00:00"), kShortCode + "<br>" + Vote(kTsubasa)),
      Line(15, OnDay("22:00:00"), kLongCode + "<br>" + Vote(kHikari)),
      "</dl></body></html>",
  };
}

inline ThreadRecord Parsed(const char* url, const std::vector<std::string>& lines, bool loaded) {
  ThreadRecord thread;
  thread.url = url;
  thread.ParsePosts(lines);
  thread.loaded = loaded;
  return thread;
}

// The cache in the order the board's index would give it.
inline ThreadCache Cache() {
  ThreadCache cache;
  cache.threads.push_back(Parsed(kUrl0, Thread0Lines(), true));
  cache.threads.push_back(Parsed(
      kUrl1, {Line(1, OnDay("09:00:00"), "[[NOTLOADE-D000001]]<br>" + Vote(kSakura))}, false));
  cache.threads.push_back(Parsed(
      kUrl2, {Line(1, "2006/06/30" HM_SAT " 23:00:00", "[[YESTERDA-Y000001]]<br>" + Vote(kSakura))},
      true));
  cache.loadTime.wYear = 2006;
  cache.loadTime.wMonth = 7;
  cache.loadTime.wDay = 1;
  cache.loadTime.wHour = 23;
  cache.loadTime.wMinute = 30;
  return cache;
}

inline CounterOptions Options() {
  CounterOptions options = ContestOn(2006, 7, 1);
  options.maxNamesPerVote = 1;
  options.useNameList = true;
  options.nameListLoaded = true;
  options.nameListMonth = 7;
  options.nameListDay = 1;
  options.groups = {NameGroup{{kSakura, kHikari}, kGroup1},
                    NameGroup{{kTsubasa, kNbspListed}, kGroup2}};
  return options;
}

#undef HM_COLON
#undef HM_AT
#undef HM_SAT

}  // namespace handmade
