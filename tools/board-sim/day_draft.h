// The generator's working state while it builds a day: the day so far, which
// posts already hold their content, and the random source. Internal to the
// generator (day_generator.cpp, vote_plants.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/board-sim/body_builder.h"
#include "tools/board-sim/code_maker.h"
#include "tools/board-sim/day_generator.h"
#include "tools/board-sim/name_pool.h"
#include "tools/board-sim/poster_pool.h"
#include "tools/board-sim/sim_random.h"

namespace boardsim {

// Why a post stands at its time.
enum class SlotTag {
  kFree,             // a time drawn at random
  kTemplate,         // the thread's first post
  kLast,             // the thread's last post
  kPreviousDayPost,  // 23:45:10 on the day before
  kBeforeOpen,       // 00:59:59
  kAtOpen,           // 01:00:00
  kAt2300,           // 23:00:00
  kAtClose,          // 23:00:59
  kAfterClose,       // 23:01:00
  kLate,             // 23:30:00
  kNextDay,          // 00:05:00 on the day after
  kPattern,          // a post of a planted pattern, at the time its pattern needs
};

// A pattern's posts before the day is scheduled: their times, and after the
// scheduling the places the posts took.
struct PatternDraft {
  std::string kind;
  bool planted = true;
  std::vector<DayTime> times;
  std::vector<std::pair<size_t, size_t>> places;  // (thread, post) of each time, in order
};

// The part of the day in which planted votes must pass the time rule with a
// margin (01:05:00 to 22:55:00).
bool InsideWindowWithMargin(DayTime t);
bool BeforeWindow(DayTime t);  // before 01:00:00 of the contest date

struct DayDraft {
  explicit DayDraft(const GeneratorOptions& options);

  SimDay day;
  SimRandom rng;
  CodeMaker codes;
  NamePool pool;
  std::vector<std::vector<bool>> taken;    // per thread and post: content written
  std::vector<std::vector<SlotTag>> tags;  // per thread and post
  size_t contestCount =
      0;  // threads [0, contestCount): contest vote threads, earliest last post first
  size_t previousDayThread = 0;
  std::vector<size_t> olderThreads;
  std::vector<size_t> decoyThreads;
  std::vector<std::string> fillerCodes;  // fresh codes of random votes, for random repeats
  PosterPool posters;
  std::vector<std::vector<bool>> posterChosen;  // per thread and post: a plant chose its poster
  std::vector<PatternDraft> patternDrafts;
  std::vector<std::vector<size_t>> ringNames;  // of each ring planted, for its decoys

  // A random post of thread t without content whose time passes `fits`
  // (the earliest such post when `earliest`); nullopt when there is none.
  std::optional<size_t> FreePost(size_t t, const std::function<bool(DayTime)>& fits,
                                 bool earliest = false);
  DayTime TimeOf(size_t t, size_t p) const { return day.threads[t].posts[p].time; }

  // Stores the builder's body in post p of thread t and marks it written.
  void Write(size_t t, size_t p, BodyBuilder& body);
  void AddPlant(std::string kind, size_t t, size_t p, int minLimit, int maxLimit, Verdict withList,
                Verdict withoutList);

  size_t RandomListedName();
  // Code, a line break, the names, each on its own line, and sometimes a phrase.
  void WriteVote(size_t t, size_t p, const std::string& code, const std::vector<size_t>& names);
  // A vote for one random listed name.
  void WriteCleanVote(size_t t, size_t p, const std::string& code);
  std::string_view RandomPhrase();
  // The names of a random vote: mostly one, sometimes none or several.
  std::vector<size_t> RandomNames();
  // Gives post p of thread t its poster.
  void SetPoster(size_t t, size_t p, const SimPoster& poster);
};

// Places every planted vote into the contest threads' free posts.
void PlantVotes(DayDraft& draft);

// Chooses the times of the patterns' posts (before the threads are
// scheduled, which gives each time a post of its own).
void PlanPatterns(DayDraft& draft);
// Chooses the times of the rings' posts and of the honest broadcast moment,
// sized by the day's traffic.
void PlanRings(DayDraft& draft, const GeneratorOptions& options);
// Writes the patterns' posts and lists them in the day.
void PlantPatterns(DayDraft& draft);

}  // namespace boardsim
