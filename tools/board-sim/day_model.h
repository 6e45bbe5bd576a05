// The generated contest day as plain data: its threads and posts, the day's
// name list, and the posts the generator planted on purpose together with the
// judgement it planted them for.
//
// The generator fills a SimDay; page rendering, the ground truth and the server
// only read it. Every byte string is Shift_JIS page text.
#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/board-sim/civil_time.h"

namespace boardsim {

// How the counter judges one post.
enum class Verdict {
  kNotVote,     // the post carries no code
  kNotCounted,  // its thread is not counted (not a vote thread, too old, or never read)
  kRepeatedCode,
  kInvalidTime,
  kTooManyNames,
  kValid,
};

std::string_view VerdictName(Verdict verdict);

// One character name of the day.
struct SimName {
  std::string voteText;  // bytes between "&lt;&lt;" and "&gt;&gt;" where a vote names it
  std::string
      stored;  // the name as the counter keeps it: "<<", text with a blank per "&nbsp;", ">>"
  bool listed = false;  // written on the name-list page
};

struct SimGroup {
  std::string title;                   // bytes between "<B>" and "</B>"
  std::vector<std::string> listTexts;  // bytes between the name markers, in page order
};

struct SimPost {
  DayTime time = 0;
  std::string poster;    // bytes between "<b>" and "</b>"; never holds "："
  std::string posterId;  // the eight characters after "ID:": one poster's for the day
  std::string mail;      // after "mailto:" in a mail link around the name; empty: none
  std::string body;      // bytes between "<dd> " and " <br><br>"
  bool stampWithoutSeconds =
      false;  // the stamp ends after its minutes (never a thread's last post)
  // What the counter makes of the post, recorded while the body was composed:
  std::optional<std::string> codeKey;  // the 20 bytes from the code's "[["; none: no code
  std::vector<std::string> names;      // distinct stored names, in order of first appearance
};

enum class ThreadRole {
  kContestVote,      // a vote thread of the contest day: counted
  kPreviousDayVote,  // last post before 01:00:00 of the contest date: read, ends the walk
  kOlderVote,        // listed after the previous-day thread: never read
  kDecoy,            // carries one title mark, or the marks outside its link text
  kUnrelated,
};

struct SimThread {
  std::string key;
  std::string title;      // the link text after "NUM: ", before " (COUNT)"
  std::string afterLink;  // bytes between "</a>" and "<br>" on the index line
  ThreadRole role = ThreadRole::kUnrelated;
  bool voteTitle = false;      // the link text carries both title marks
  std::vector<SimPost> posts;  // in time order
};

// A post placed on purpose. The expectation holds when the counting limit N
// lies in [minLimit, maxLimit]; withList applies when the day's list is used.
struct Plant {
  std::string kind;
  size_t thread = 0;
  size_t post = 0;
  int minLimit = INT_MIN;
  int maxLimit = INT_MAX;
  Verdict withList = Verdict::kValid;
  Verdict withoutList = Verdict::kValid;
};

// A pattern of valid votes placed on purpose (planted), or an honest day's
// lookalike of one, with the posts it holds. Kinds planted: "one-identity"
// (one poster, several codes), "burst" (one name's votes crowded into
// minutes), "same-ballot" (one rare ballot and body from many posters),
// "clockwork" (one ballot at a steady interval), "code-shape" (codes of one
// generator, sharing a long prefix). Honest lookalikes: "broadcast-surge" (many
// people voting for many names at once), "shared-network" (people behind one
// board ID, hours apart, each with a ballot of their own), "favourite-alone"
// (many people voting for one name alone, as the board's default layout writes
// it).
struct PatternPlant {
  std::string kind;
  bool planted = true;  // false: an honest lookalike
  struct Post {
    size_t thread = 0;
    size_t post = 0;
  };
  std::vector<Post> posts;  // in time order
};

struct SimDay {
  CivilDate date;
  std::vector<SimThread> threads;  // in order of creation
  std::vector<SimGroup> groups;    // the name-list page, in page order
  std::vector<SimName> names;      // every name the day's votes use
  std::vector<Plant> plants;
  std::vector<PatternPlant> patterns;  // only with GeneratorOptions::patterns
};

}  // namespace boardsim
