/*
 * Builds a simulated contest day from a seed and a date: first threads whose posts have only a
 * time, then the posts' bodies, then their posters. DayScheduler turns each thread plan into time
 * slots with tags, and the tags tell the later steps which posts serve a fixed purpose. The steps
 * share one DayDraft: its marks for written posts steer later steps past earlier ones, and its
 * single random source makes the order of draws part of the result. GenerateDay fixes that order,
 * so moving a step changes the day for every seed.
 */
#include "tools/board-sim/day_generator.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "tools/board-sim/day_draft.h"
#include "tools/board-sim/sjis_text.h"

namespace boardsim {

namespace {

// The contest threads run from 23:30 on the day before to 00:15 on the day
// after; consecutive threads overlap by ten minutes.
constexpr DayTime kContestStart = At(23, 30, 0, -1);
// Past midnight, so that the last contest thread can hold the 00:05:00 post and itself ends out of
// time on the day after.
constexpr DayTime kContestEnd = At(0, 15, 0, 1);
// The contest threads' ends are spread from here on, so even with fifty threads the first one ends
// at 01:27:54 and has the window's opening inside it.
constexpr DayTime kWindowOpen = At(1, 0, 0);
constexpr DayTime kThreadOverlap = 600;

// A thread before its posts exist. postCount includes the first post, the last post and the
// special times, but not the pattern posts: 300 with 12 pattern times gives 312 posts.
struct ThreadPlan {
  ThreadRole role = ThreadRole::kUnrelated;
  std::string title;
  std::string afterLink;
  bool voteTitle = false;
  DayTime start = 0;
  DayTime end = 0;
  size_t postCount = 2;
  struct Fixed {
    DayTime time;
    SlotTag tag;
    int member = -1;  // for kPattern: the index of its time among all patterns' times
  };
  std::vector<Fixed> fixed;  // strictly between start and end
};

std::string VoteTitle(int part) {
  return std::string(sjis::kOpenLenticular) + "Velmora2006" + std::string(sjis::kCloseLenticular) +
         std::string(sjis::kVoteThreadWord) + " Part" + std::to_string(part);
}

// One scheduler must serve the whole day, because the sets that keep thread keys unique and let
// DistinctEnd avoid used times live in it.
class DayScheduler {
 public:
  explicit DayScheduler(DayDraft& draft) : d_(draft) {}

  // Takes the fixed times, the first and the last post, fills up with random times and sorts.
  // Fixed and random times lie strictly between start and end, so the template is post 0 and the
  // kLast slot is the final one.
  size_t Add(const ThreadPlan& plan) {
    std::vector<ThreadPlan::Fixed> slots = plan.fixed;
    slots.push_back({plan.start, SlotTag::kTemplate});
    slots.push_back({plan.end, SlotTag::kLast});
    // Posts of patterns come on top of the thread's own number.
    while (slots.size() < plan.postCount + PatternSlots(plan)) {
      slots.push_back({d_.rng.Between(plan.start + 1, plan.end - 1), SlotTag::kFree});
    }
    // Several posts can share a second. A stable sort keeps them in the order they were added with
    // any standard library, which the promise of identical days needs.
    std::stable_sort(slots.begin(), slots.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    SimThread thread;
    thread.key = NewKey(plan.start);
    thread.title = plan.title;
    thread.afterLink = plan.afterLink;
    thread.role = plan.role;
    thread.voteTitle = plan.voteTitle;
    std::vector<SlotTag> tags;
    std::vector<bool> taken;
    const size_t index = d_.day.threads.size();
    for (const ThreadPlan::Fixed& slot : slots) {
      // tags grows by one per slot, so its size is the index this post is about to take in the
      // thread.
      if (slot.member >= 0) PlaceMember(static_cast<size_t>(slot.member), index, tags.size());
      SimPost post;
      post.time = slot.time;
      thread.posts.push_back(std::move(post));
      tags.push_back(slot.tag);
      taken.push_back(slot.tag == SlotTag::kPattern);  // kept for the pattern's own post
    }
    d_.day.threads.push_back(std::move(thread));
    d_.tags.push_back(std::move(tags));
    d_.taken.push_back(std::move(taken));
    d_.posterChosen.emplace_back(slots.size(), false);
    ends_.insert(plan.end);
    return d_.day.threads.size() - 1;
  }

  // A last-post time in [lo, hi] that no other thread ends at.
  DayTime DistinctEnd(DayTime lo, DayTime hi) {
    // Knows only the ends of threads already added, so the result has to be passed to Add before
    // the next end is drawn.
    DayTime t = d_.rng.Between(lo, hi);
    while (ends_.count(t)) ++t;
    return t;
  }

 private:
  static size_t PatternSlots(const ThreadPlan& plan) {
    return static_cast<size_t>(
        std::count_if(plan.fixed.begin(), plan.fixed.end(),
                      [](const auto& f) { return f.tag == SlotTag::kPattern; }));
  }

  // The member-th of all patterns' times took post p of thread t.
  void PlaceMember(size_t member, size_t t, size_t p) {
    // Members are numbered through all patterns in a row. With lists of 5 and 8 times, member 6
    // skips the first list and becomes index 1 of the second. The order of patternDrafts must
    // therefore stay as it was when ScheduleContestThreads numbered them.
    for (PatternDraft& pattern : d_.patternDrafts) {
      if (member < pattern.times.size()) {
        pattern.places[member] = {t, p};
        return;
      }
      member -= pattern.times.size();
    }
  }

  // Keys count seconds from 1970 to the thread's start, like the board's
  // thread numbers; days before 1970 are moved up to keep keys all digits.
  std::string NewKey(DayTime start) {
    // 2006/03/05 is day 13212, so a thread that starts at 23:30 the evening before gets 13212 *
    // 86400 - 1800 = 1141515000.
    int64_t key = DaysFromCivil(d_.day.date) * kSecondsPerDay + start;
    // Starts before September 2001 would give fewer than ten digits or a negative number; the
    // shift makes the key positive even for the year 1000.
    if (key < 1000000000) key += 100000000000;
    while (!keys_.insert(key).second) ++key;
    return std::to_string(key);
  }

  DayDraft& d_;
  std::set<int64_t> keys_;
  std::set<DayTime> ends_;
};

// Each time lies strictly between kContestStart and kContestEnd, so some contest thread has room
// for it at any thread count. A new entry needs its own tag and a case in FillFixedPosts.
const std::vector<std::pair<DayTime, SlotTag>>& SpecialTimes() {
  static const std::vector<std::pair<DayTime, SlotTag>> specials = {
      {At(23, 45, 10, -1), SlotTag::kPreviousDayPost},
      {At(0, 59, 59), SlotTag::kBeforeOpen},
      {At(1, 0, 0), SlotTag::kAtOpen},
      {At(23, 0, 0), SlotTag::kAt2300},
      {At(23, 0, 59), SlotTag::kAtClose},
      {At(23, 1, 0), SlotTag::kAfterClose},
      {At(23, 30, 0), SlotTag::kLate},
      {At(0, 5, 0, 1), SlotTag::kNextDay},
  };
  return specials;
}

// Spreads the threads' ends evenly from 01:00:00 to 00:15:00 on the next day. With six threads a
// part is 83700 / 6 = 13950 seconds: the first thread ends at 17550 (04:52:30) and the second
// starts at 16950 (04:42:30). The ends rise with the index, as contestCount's order requires.
void ScheduleContestThreads(DayDraft& d, DayScheduler& scheduler, const GeneratorOptions& o) {
  const auto count = static_cast<DayTime>(o.voteThreads);
  std::vector<ThreadPlan> plans(static_cast<size_t>(count));
  for (DayTime i = 0; i < count; ++i) {
    ThreadPlan& plan = plans[static_cast<size_t>(i)];
    plan.role = ThreadRole::kContestVote;
    plan.voteTitle = true;
    plan.title = VoteTitle(static_cast<int>(20 + i));
    plan.end =
        i + 1 == count ? kContestEnd : kWindowOpen + (i + 1) * (kContestEnd - kWindowOpen) / count;
    plan.start = i == 0 ? kContestStart : plans[static_cast<size_t>(i - 1)].end - kThreadOverlap;
    plan.postCount = static_cast<size_t>(o.postsPerThread);
  }
  // The first thread that contains the time takes it, so in an overlap the earlier thread wins:
  // with six threads, 17000 goes to the first although the second is already open. A time equal to
  // a thread's end falls into the next one, which began ten minutes before.
  const auto place = [&](DayTime time, SlotTag tag, int member) {
    for (ThreadPlan& plan : plans) {
      if (plan.start < time && time < plan.end) {
        plan.fixed.push_back({time, tag, member});
        return;
      }
    }
  };
  for (const auto& [time, tag] : SpecialTimes()) place(time, tag, -1);
  int member = 0;
  for (PatternDraft& pattern : d.patternDrafts) {
    pattern.places.assign(pattern.times.size(), {0, 0});
    for (const DayTime time : pattern.times) place(time, SlotTag::kPattern, member++);
  }
  // These must be the first threads added: later steps take the indices below contestCount for
  // contest threads and all others for uncounted ones.
  for (const ThreadPlan& plan : plans) scheduler.Add(plan);
  d.contestCount = plans.size();
}

// Adds the uncounted threads. The previous day's thread reaches into the contest date but ends at
// 00:40:00, before the earliest end a contest thread can have, so an order by last post keeps them
// apart. Parts 19, 18 and 17 count down from the contest's first, Part 20.
void ScheduleOtherThreads(DayDraft& d, DayScheduler& scheduler, const GeneratorOptions& o) {
  const size_t posts = static_cast<size_t>(o.postsPerThread);
  ThreadPlan previous;
  previous.role = ThreadRole::kPreviousDayVote;
  previous.voteTitle = true;
  previous.title = VoteTitle(19);
  previous.start = At(15, 0, 0, -1);
  previous.end = At(0, 40, 0);
  previous.postCount = std::max<size_t>(20, posts / 2);
  d.previousDayThread = scheduler.Add(previous);
  for (int back = 2; back <= 3; ++back) {
    ThreadPlan older;
    older.role = ThreadRole::kOlderVote;
    older.voteTitle = true;
    older.title = VoteTitle(20 - back);
    older.start = At(9, 0, 0, -back);
    older.end = At(21, 0, 0, -back) + back;
    older.postCount = std::max<size_t>(20, posts / 3);
    d.olderThreads.push_back(scheduler.Add(older));
  }

  const std::string word(sjis::kVoteThreadWord);
  const std::vector<std::pair<std::string, std::string>> decoys = {
      {"Velmora2006 " + std::string(sjis::kChatThreadWord), ""},  // keyword only
      {"Otherfest2006 " + word, ""},                              // thread word only
      {"velmora2006 " + word, ""},                                // keyword in lower case
      {"Velmora2005 " + word, ""},                                // another year
      {"Velmora board chat", " Velmora2006 " + word},             // marks after the link
  };
  for (const auto& [title, after] : decoys) {
    ThreadPlan plan;
    plan.role = ThreadRole::kDecoy;
    plan.title = title;
    plan.afterLink = after;
    plan.end = scheduler.DistinctEnd(At(2, 0, 0), At(23, 59, 0));
    plan.start = plan.end - d.rng.Between(3600, 6 * 3600);
    plan.postCount = static_cast<size_t>(d.rng.Between(12, 30));
    d.decoyThreads.push_back(scheduler.Add(plan));
  }
  const std::vector<std::string> unrelated = {
      "Board news", "Drawing thread " + std::string(sjis::Phrase(2)), "Questions and answers",
      std::string(sjis::Phrase(4)) + " talk", "Tea room"};
  for (const std::string& title : unrelated) {
    ThreadPlan plan;
    plan.title = title;
    plan.end = scheduler.DistinctEnd(At(6, 0, 0, -3), At(23, 59, 0));
    plan.start = plan.end - d.rng.Between(3600, 2 * kSecondsPerDay);
    plan.postCount = static_cast<size_t>(d.rng.Between(5, 30));
    scheduler.Add(plan);
  }
}

void WriteTemplate(DayDraft& d, size_t t, size_t p) {
  const std::string exampleText = "name" + std::string(sjis::kFullWidthAt) + "work";
  const SimName example{exampleText, "<<" + exampleText + ">>", false};
  BodyBuilder body;
  body.Text("Velmora2006 ").Text(sjis::kVoteThreadWord).Break().Text("Format:").Break();
  body.Code("code").Text(" ").Name(example).Break().Text("Hours: 01:00 - 23:00");
  d.Write(t, p, body);
}

void WriteChatter(DayDraft& d, size_t t, size_t p) {
  BodyBuilder body;
  const int phrases = static_cast<int>(d.rng.Between(1, 3));
  for (int i = 0; i < phrases; ++i) {
    if (i > 0) body.Break();
    body.Text(d.RandomPhrase());
  }
  if (d.rng.Chance(0.25)) body.Break().Name(d.pool.names[d.RandomListedName()]);
  // Codes from CodeMaker contain a dash; this bracketed word has none.
  if (d.rng.Chance(0.10)) body.Text(" ").Code("test");
  d.Write(t, p, body);
}

// A single draw picks the length class: 85 % regular, 8 % short, 7 % long, so 0.90 gives a short
// code.
std::string RandomFreshCode(DayDraft& d) {
  const double r = d.rng.Unit();
  if (r < 0.85) return d.codes.FreshRegular();
  return r < 0.93 ? d.codes.FreshShort() : d.codes.FreshLong();
}

// Writes the templates and one vote at each fixed time. Each vote has a fresh code and a single
// listed name, so its time alone decides the planted verdict. Writing also marks the posts as
// taken, which must happen before PlantVotes looks for free ones.
void FillFixedPosts(DayDraft& d) {
  for (size_t t = 0; t < d.contestCount; ++t) {
    for (size_t p = 0; p < d.tags[t].size(); ++p) {
      const SlotTag tag = d.tags[t][p];
      if (tag == SlotTag::kFree || tag == SlotTag::kPattern) continue;
      if (tag == SlotTag::kTemplate) {
        WriteTemplate(d, t, p);
        continue;
      }
      d.WriteCleanVote(t, p, d.codes.FreshRegular());
      // A vote out of time is so under any limit on names, hence the full range of int. The valid
      // votes below claim their verdict only from limit 1 up, as they carry one name.
      const auto invalid = [&](const char* kind) {
        d.AddPlant(kind, t, p, INT_MIN, INT_MAX, Verdict::kInvalidTime, Verdict::kInvalidTime);
      };
      const auto valid = [&](const char* kind) {
        d.AddPlant(kind, t, p, 1, INT_MAX, Verdict::kValid, Verdict::kValid);
      };
      // The window opens on the second 01:00:00 but closes by the minute: 23:00:59 is still
      // planted as valid, 23:01:00 is not.
      switch (tag) {
        case SlotTag::kLast:
          // Only the final contest thread ends after midnight; the other threads' last posts stay
          // ordinary votes and are not listed as plants.
          if (d.TimeOf(t, p) >= kSecondsPerDay) invalid("next-day-last-post");
          break;
        case SlotTag::kPreviousDayPost:
          invalid("previous-day-post");
          break;
        case SlotTag::kBeforeOpen:
          invalid("post-at-00:59:59");
          break;
        case SlotTag::kAtOpen:
          valid("post-at-01:00:00");
          break;
        case SlotTag::kAt2300:
          valid("post-at-23:00:00");
          break;
        case SlotTag::kAtClose:
          valid("post-at-23:00:59");
          break;
        case SlotTag::kAfterClose:
          invalid("post-at-23:01:00");
          break;
        case SlotTag::kLate:
          invalid("post-at-23:30:00");
          break;
        case SlotTag::kNextDay:
          invalid("next-day-post");
          break;
        default:
          break;
      }
    }
  }
}

// Threads that are never counted: votes and chatter, all judged "not counted".
void FillOtherThreads(DayDraft& d) {
  for (size_t t = d.contestCount; t < d.day.threads.size(); ++t) {
    for (size_t p = 0; p < d.day.threads[t].posts.size(); ++p) {
      // Decoy and unrelated threads have voteTitle false, so they start with a vote or chatter
      // instead of a template.
      if (p == 0 && d.day.threads[t].voteTitle) {
        WriteTemplate(d, t, p);
      } else if (d.rng.Chance(0.6) || p + 1 == d.day.threads[t].posts.size()) {
        d.WriteVote(t, p, RandomFreshCode(d), d.RandomNames());
      } else {
        WriteChatter(d, t, p);
      }
    }
  }
}

// Every post without a poster gets one: a vote its own poster, unless its code
// was posted before (then the same person posts it again); chatter half the
// time someone who posted before.
void AssignPosters(DayDraft& d) {
  std::map<std::string, SimPoster> byCode;
  // Holds one entry per post, not per person, so someone with five posts so far is five times as
  // likely to write the next chatter as someone with one.
  std::vector<SimPoster> seen;
  for (size_t t = 0; t < d.day.threads.size(); ++t) {
    for (size_t p = 0; p < d.day.threads[t].posts.size(); ++p) {
      if (d.posterChosen[t][p]) continue;
      const SimPost& post = d.day.threads[t].posts[p];
      SimPoster poster;
      if (post.codeKey) {
        const auto known = byCode.find(*post.codeKey);
        poster = known != byCode.end() ? known->second : d.posters.Fresh();
        byCode.emplace(*post.codeKey, poster);
      } else if (!seen.empty() && d.rng.Chance(0.5)) {
        poster = d.rng.Pick(seen);
      } else {
        poster = d.posters.Fresh();
      }
      seen.push_back(poster);
      d.SetPoster(t, p, poster);
    }
  }
}

// Runs after all plants and takes every post still unwritten: 7 % chatter, 4 % a repeated code,
// the rest a fresh one. Until a reusable code is stored, the repeat share also becomes fresh
// votes. The stored codes carry over from thread to thread, so repeats occur across threads too.
void FillRemainingPosts(DayDraft& d) {
  for (size_t t = 0; t < d.contestCount; ++t) {
    for (size_t p = 0; p < d.taken[t].size(); ++p) {
      if (d.taken[t][p]) continue;
      const double r = d.rng.Unit();
      if (r < 0.07) {
        WriteChatter(d, t, p);
      } else if (r < 0.11 && !d.fillerCodes.empty()) {
        d.WriteVote(t, p, d.rng.Pick(d.fillerCodes), d.RandomNames());
      } else {
        std::string code = RandomFreshCode(d);
        // Only codes whose key does not depend on the bytes after them are reused.
        if (code.size() >= kRegularCodeBytes) d.fillerCodes.push_back(code);
        d.WriteVote(t, p, code, d.RandomNames());
      }
    }
  }
}

}  // namespace

bool InsideWindowWithMargin(DayTime t) {
  return At(1, 5, 0) <= t && t <= At(22, 55, 0);
}

bool BeforeWindow(DayTime t) {
  return t < kWindowOpen;
}

// Seed and day are each mixed before the XOR; raw values would collide, as 1 ^ 13212 equals 0 ^
// 13213 and two different days would come out of one stream. codes keeps a reference to this
// object's rng, so rng must be declared first and a copied draft would still draw from the
// original.
DayDraft::DayDraft(const GeneratorOptions& options)
    : rng(SplitMix64(options.seed) ^
          SplitMix64(static_cast<uint64_t>(DaysFromCivil(options.date)))),
      codes(rng),
      posters(rng) {
  day.date = options.date;
  pool = MakeNamePool(rng, options.names, options.groups);
  day.groups = pool.groups;
  day.names = pool.names;
}

// Posts are stored in time order, so the first candidate is the earliest. The earliest and the
// empty case draw nothing from rng.
std::optional<size_t> DayDraft::FreePost(size_t t, const std::function<bool(DayTime)>& fits,
                                         bool earliest) {
  std::vector<size_t> candidates;
  for (size_t p = 0; p < taken[t].size(); ++p) {
    if (!taken[t][p] && fits(TimeOf(t, p))) candidates.push_back(p);
  }
  if (candidates.empty()) return std::nullopt;
  return earliest ? candidates.front() : rng.Pick(candidates);
}

// Does not look at the mark itself, so callers choose the post through FreePost or test taken
// first.
void DayDraft::Write(size_t t, size_t p, BodyBuilder& body) {
  body.Finish(day.threads[t].posts[p]);
  taken[t][p] = true;
}

void DayDraft::AddPlant(std::string kind, size_t t, size_t p, int minLimit, int maxLimit,
                        Verdict withList, Verdict withoutList) {
  day.plants.push_back(Plant{std::move(kind), t, p, minLimit, maxLimit, withList, withoutList});
}

size_t DayDraft::RandomListedName() {
  return rng.Pick(pool.listed);
}

// Number of names: none 3 %, one 72 %, two 15 %, three 7 %, four to six 3 %. The tests run from
// the highest threshold down, so 0.92 gives three. Each name is drawn independently and may come
// up twice.
std::vector<size_t> DayDraft::RandomNames() {
  const double r = rng.Unit();
  size_t count = 1;
  if (r < 0.03) {
    count = 0;
  } else if (r >= 0.97) {
    count = static_cast<size_t>(rng.Between(4, 6));
  } else if (r >= 0.90) {
    count = 3;
  } else if (r >= 0.75) {
    count = 2;
  }
  std::vector<size_t> names;
  for (size_t i = 0; i < count; ++i) {
    const double kind = rng.Unit();
    if (kind < 0.01) {
      names.push_back(pool.mismatchName);
    } else if (kind < 0.10) {
      names.push_back(rng.Pick(pool.unlisted));
    } else {
      names.push_back(RandomListedName());
    }
  }
  return names;
}

// Marking the poster as chosen keeps AssignPosters from replacing it later.
void DayDraft::SetPoster(size_t t, size_t p, const SimPoster& poster) {
  SimPost& post = day.threads[t].posts[p];
  post.poster = poster.name;
  post.posterId = poster.id;
  post.mail = poster.mail;
  posterChosen[t][p] = true;
}

std::string_view DayDraft::RandomPhrase() {
  return sjis::Phrase(rng.Below(sjis::PhraseCount()));
}

// Half the votes put the code first, 30 % the names first, and 20 % a phrase before code and names
// on one line. What follows the brackets thus varies, and with it the key of a code too short to
// fill the key alone.
void DayDraft::WriteVote(size_t t, size_t p, const std::string& code,
                         const std::vector<size_t>& names) {
  BodyBuilder body;
  const auto writeNames = [&] {
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0 && rng.Chance(0.8)) body.Break();
      body.Name(pool.names[names[i]]);
    }
  };
  const double layout = rng.Unit();
  if (layout < 0.5) {
    body.Code(code).Break();
    writeNames();
    if (rng.Chance(0.3)) body.Break().Text(RandomPhrase());
  } else if (layout < 0.8) {
    writeNames();
    body.Break().Code(code);
  } else {
    body.Text(RandomPhrase()).Break().Code(code).Text(" ");
    writeNames();
  }
  Write(t, p, body);
}

void DayDraft::WriteCleanVote(size_t t, size_t p, const std::string& code) {
  WriteVote(t, p, code, {RandomListedName()});
}

// The first failed check throws. The messages spell out the limits as text, so they must change
// together with the constants in the header. Groups are checked before names, whose lower limit
// depends on them: 4 groups need at least 8 names.
void ValidateGeneratorOptions(const GeneratorOptions& o) {
  const auto check = [](bool ok, const char* message) {
    if (!ok) throw std::invalid_argument(message);
  };
  check(IsValidDate(o.date), "--date: not a calendar date");
  // The day after the contest date must still print with a four-digit year.
  check(o.date.year <= 9998, "--date: the year must lie in 1000..9998");
  check(o.voteThreads >= kMinVoteThreads && o.voteThreads <= kMaxVoteThreads,
        "--vote-threads: must lie in 1..50");
  check(o.postsPerThread >= kMinPostsPerThread && o.postsPerThread <= kMaxPostsPerThread,
        "--posts-per-thread: must lie in 20..1000");
  check(o.groups >= kMinGroups && o.groups <= kMaxGroups, "--groups: must lie in 2..26");
  check(o.names >= kMinNamesPerGroup * o.groups && o.names <= kMaxNames,
        "--names: must lie in 2 x groups..500");
}

// Patterns and rings choose their times before scheduling, because each time becomes a slot that
// is reserved from the start. Fixed posts come before the plants, which use free posts, and random
// votes come after them. Posters come last, since AssignPosters reads the finished posts' code
// keys.
SimDay GenerateDay(const GeneratorOptions& options) {
  ValidateGeneratorOptions(options);
  DayDraft draft(options);
  if (options.patterns) PlanPatterns(draft);
  if (options.rings) PlanRings(draft, options);
  DayScheduler scheduler(draft);
  ScheduleContestThreads(draft, scheduler, options);
  ScheduleOtherThreads(draft, scheduler, options);
  FillFixedPosts(draft);
  FillOtherThreads(draft);
  PlantVotes(draft);
  if (options.patterns || options.rings) PlantPatterns(draft);
  FillRemainingPosts(draft);
  AssignPosters(draft);
  // day is a member of a local object, which a plain return would copy; the move avoids copying
  // every post.
  return std::move(draft.day);
}

}  // namespace boardsim
