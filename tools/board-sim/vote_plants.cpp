// The planted votes. Each plant takes free posts of the contest threads whose
// times suit it, writes them, and records the judgement it is planted for.
// Contest threads are numbered in the order of their last posts, so a post in
// a lower thread (or earlier in the same thread) is judged first.
#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/board-sim/day_draft.h"
#include "tools/board-sim/sjis_text.h"

namespace boardsim {

namespace {

// Writes votes with known outcomes into a drafted day, so that a counter's judgement of each can
// be compared with the one recorded here. PlantVotes runs a Planter, whose routines look for free
// posts, write bodies into them and record the expected verdicts through AddPlant. Each record
// holds an inclusive range of name limits and two verdicts, one for a counter that has the name
// list and one for a counter without it. All routines draw on the same random generator and the
// same stock of free posts. When no suitable post is left, the plant is dropped without an error.
constexpr int kAnyLimit = INT_MIN;
// Together with kAnyLimit this marks a verdict that holds whatever the limit is.
constexpr int kNoUpperLimit = INT_MAX;
// The two limits the counter uses by default (months above 7, and the others).
constexpr int kPlantedLimits[] = {1, 8};

struct Spot {
  size_t thread;
  size_t post;
};

class Planter {
 public:
  explicit Planter(DayDraft& draft) : d_(draft) {}

  // The order is part of the result: each routine advances the shared generator and uses up posts,
  // so moving one changes the day that a given seed produces.
  void Run() {
    RepeatedCodes();
    CodeKeys();
    NameCounts();
    NameSpellings();
    CodeShapes();
    StampWithoutSeconds();
    CodesFromUncountedThreads();
  }

 private:
  // A free post inside the voting window in thread t, or in any thread.
  std::optional<Spot> InWindow(size_t t) {
    if (auto p = d_.FreePost(t, InsideWindowWithMargin)) return Spot{t, *p};
    return std::nullopt;
  }
  std::optional<Spot> AnyInWindow() {
    std::vector<size_t> threads;
    for (size_t t = 0; t < d_.contestCount; ++t) threads.push_back(t);
    // Shuffling spreads the plants over the threads instead of filling the first one. The result
    // is empty only when no contest thread has a fitting post.
    d_.rng.Shuffle(threads);
    for (size_t t : threads) {
      if (auto spot = InWindow(t)) return spot;
    }
    return std::nullopt;
  }

  // Two free in-window posts, the first judged before the second: in two
  // threads when there are several, else in one thread in page order.
  std::optional<std::pair<Spot, Spot>> OrderedPair(bool acrossThreads) {
    if (acrossThreads && d_.contestCount >= 2) {
      // Picks a < b, so the first post lies in the thread that is judged first. With 4 threads, a
      // is 0 to 2; for a = 1, Below(2) adds 0 or 1 and b is 2 or 3. If either thread has no
      // fitting post, no other pair is tried.
      const size_t a = static_cast<size_t>(d_.rng.Below(d_.contestCount - 1));
      const size_t b = a + 1 + static_cast<size_t>(d_.rng.Below(d_.contestCount - 1 - a));
      auto first = InWindow(a);
      if (!first) return std::nullopt;
      d_.taken[a][first->post] = true;
      auto second = InWindow(b);
      d_.taken[a][first->post] = false;
      if (!second) return std::nullopt;
      return std::make_pair(*first, *second);
    }
    auto first = AnyInWindow();
    if (!first) return std::nullopt;
    // Marked for the length of the second search only, so that it cannot return the same post. The
    // mark is then removed because this method only proposes posts.
    d_.taken[first->thread][first->post] = true;
    auto second = InWindow(first->thread);
    d_.taken[first->thread][first->post] = false;
    if (!second) return std::nullopt;
    // The search may return the posts in either order, but within a thread the one higher on the
    // page is judged first.
    if (second->post < first->post) std::swap(first, second);
    return std::make_pair(*first, *second);
  }

  void Plant(const char* kind, Spot s, int minLimit, int maxLimit, Verdict withList,
             Verdict withoutList) {
    d_.AddPlant(kind, s.thread, s.post, minLimit, maxLimit, withList, withoutList);
  }
  // The default minimum of 1 fits a vote with one name. Votes without an accepted name pass 0.
  void PlantValid(const char* kind, Spot s, int minLimit = 1) {
    Plant(kind, s, minLimit, kNoUpperLimit, Verdict::kValid, Verdict::kValid);
  }
  // Holds at any limit, since a reused code is rejected whatever names come with it.
  void PlantRepeated(const char* kind, Spot s) {
    Plant(kind, s, kAnyLimit, kNoUpperLimit, Verdict::kRepeatedCode, Verdict::kRepeatedCode);
  }

  // Both posts are found before anything is written, so a pair is planted whole or not at all.
  // secondRepeats only selects the verdict; the caller must pass codes that really do or do not
  // share a key.
  void CleanPair(const char* firstKind, const char* secondKind, const std::string& first,
                 const std::string& second, bool acrossThreads, bool secondRepeats) {
    auto pair = OrderedPair(acrossThreads);
    if (!pair) return;
    d_.WriteCleanVote(pair->first.thread, pair->first.post, first);
    d_.WriteCleanVote(pair->second.thread, pair->second.post, second);
    PlantValid(firstKind, pair->first);
    if (secondRepeats) {
      PlantRepeated(secondKind, pair->second);
    } else {
      PlantValid(secondKind, pair->second);
    }
  }

  void RepeatedCodes() {
    const std::string inThread = d_.codes.FreshRegular();
    CleanPair("repeat-first-use", "repeat-in-thread", inThread, inThread, false, true);
    const std::string across = d_.codes.FreshRegular();
    // With a single thread OrderedPair would fall back to two posts of that thread, and the plant
    // would not be what its kind says.
    if (d_.contestCount >= 2) {
      CleanPair("repeat-first-use", "repeat-across-threads", across, across, true, true);
    }
    RepeatAfterInvalidTime();
    RepeatAfterTooManyNames();
    RepeatInLaterEndingThread();
  }

  // The first use falls before 01:00:00 and is rejected; the code still counts as used.
  void RepeatAfterInvalidTime() {
    // Thread 0 is judged first, and a post from before the window stands ahead of the in-window
    // posts there, so this use precedes whichever post is found for the second.
    const auto early = d_.FreePost(0, BeforeWindow);
    if (!early) return;
    const Spot first{0, *early};
    const std::string code = d_.codes.FreshRegular();
    d_.WriteCleanVote(first.thread, first.post, code);
    const auto second = AnyInWindow();
    if (!second) return;
    d_.WriteCleanVote(second->thread, second->post, code);
    Plant("invalid-time-first-use", first, kAnyLimit, kNoUpperLimit, Verdict::kInvalidTime,
          Verdict::kInvalidTime);
    PlantRepeated("repeat-after-invalid-time", *second);
  }

  // The first use names too many names of one group and is rejected.
  void RepeatAfterTooManyNames() {
    const size_t g = LargestGroup();
    const auto& members = d_.pool.singleGroupMembers[g];
    if (members.size() < 2) return;
    // Nine names exceed the larger planted limit of 8. A smaller group is used in full.
    const size_t count = std::min<size_t>(members.size(), 9);
    auto pair = OrderedPair(true);
    if (!pair) return;
    const std::string code = d_.codes.FreshRegular();
    d_.WriteVote(pair->first.thread, pair->first.post, code, Take(members, count));
    d_.WriteCleanVote(pair->second.thread, pair->second.post, code);
    // With 9 names the vote is rejected at limits 1 to 8, and with 4 names at 1 to 3. All names
    // share one group, so having the list makes no difference. The repeat below holds at any
    // limit, because at higher limits the first use is valid and still uses up the code.
    Plant("too-many-names-first-use", pair->first, 1, static_cast<int>(count) - 1,
          Verdict::kTooManyNames, Verdict::kTooManyNames);
    PlantRepeated("repeat-after-too-many-names", pair->second);
  }

  // Threads overlap: a post early in thread i+1 comes before a later post of
  // thread i in time, yet thread i ends first and is judged first.
  void RepeatInLaterEndingThread() {
    if (d_.contestCount < 2) return;
    std::vector<size_t> candidates;
    for (size_t i = 0; i + 1 < d_.contestCount; ++i) candidates.push_back(i);
    // Starts the search in the middle: with 5 threads the candidates 0, 1, 2, 3 are tried as 2, 3,
    // 0, 1.
    std::rotate(candidates.begin(),
                candidates.begin() + static_cast<std::ptrdiff_t>(candidates.size() / 2),
                candidates.end());
    for (const size_t i : candidates) {
      const DayTime iEnd = d_.day.threads[i].posts.back().time;
      // The post in thread i+1 must come well before the end of thread i, to leave room for a
      // later post there.
      const auto early = d_.FreePost(
          i + 1, [&](DayTime t) { return t < iEnd - 60 && InsideWindowWithMargin(t); }, true);
      if (!early) continue;
      const DayTime earlyTime = d_.TimeOf(i + 1, *early);
      const auto late =
          d_.FreePost(i, [&](DayTime t) { return t > earlyTime && InsideWindowWithMargin(t); });
      if (!late) continue;
      const std::string code = d_.codes.FreshRegular();
      d_.WriteCleanVote(i, *late, code);
      d_.WriteCleanVote(i + 1, *early, code);
      // The post that is later in time is the valid one. A counter that ordered votes by time
      // instead of by thread would swap the two verdicts.
      PlantValid("thread-order-first-use", {i, *late});
      PlantRepeated("repeat-in-later-ending-thread", {i + 1, *early});
      return;
    }
  }

  // The counter's key holds 18 code bytes: codes that differ only after them
  // are one code, codes that differ in byte 17 or 18 are two.
  void CodeKeys() {
    const std::string a = d_.codes.FreshLong();
    CleanPair("long-code-first-use", "long-code-same-first-18-bytes", a, d_.codes.SameKeyVariant(a),
              true, true);
    // The position passed to FreshVariant counts from 0, so 16 changes byte 17, and 17 in the next
    // pair changes byte 18, the last one in the key.
    const std::string b = d_.codes.FreshLong();
    CleanPair("long-code-first-use", "long-code-differs-in-byte-17", b,
              d_.codes.FreshVariant(b, 16), true, false);
    const std::string c = d_.codes.FreshLong();
    CleanPair("long-code-first-use", "long-code-differs-in-byte-18", c,
              d_.codes.FreshVariant(c, 17), true, false);
    ShortCodes();
  }

  // A short code's key takes in the bytes after its "]]".
  void ShortCodes() {
    const std::string same = d_.codes.FreshShort();
    if (auto pair = OrderedPair(true)) {
      for (const Spot s : {pair->first, pair->second}) {
        BodyBuilder body;
        // The break and the opening of the name put the same bytes right after both codes. The
        // names may differ, but only further on.
        body.Code(same).Break().Name(ListedName()).Break().Text(d_.RandomPhrase());
        d_.Write(s.thread, s.post, body);
      }
      PlantValid("short-code-first-use", pair->first);
      PlantRepeated("short-code-same-following-bytes", pair->second);
    }
    const std::string other = d_.codes.FreshShort();
    if (auto pair = OrderedPair(true)) {
      // The same code is used twice, but the texts differ from the second byte after "]]", so the
      // keys differ and both votes are valid.
      const char* tails[] = {" ok", " (^^)"};
      int i = 0;
      for (const Spot s : {pair->first, pair->second}) {
        BodyBuilder body;
        body.Code(other).Text(tails[i++]).Break().Name(ListedName());
        d_.Write(s.thread, s.post, body);
      }
      PlantValid("short-code-first-use", pair->first);
      PlantValid("short-code-other-following-bytes", pair->second);
    }
  }

  void NameCounts() {
    for (const int limit : kPlantedLimits) {
      // One more than the limit: 2 names for limit 1, and 9 for limit 8.
      const size_t over = static_cast<size_t>(limit) + 1;
      PlainOverLimit(limit, over);
      if (auto g = GroupWithMembers(over)) {
        // All names belong to one group, so the vote is over at each limit from 1 up to this one,
        // with or without the list.
        VoteAt("group-over-limit", Take(d_.pool.singleGroupMembers[*g], over), 1, limit,
               Verdict::kTooManyNames, Verdict::kTooManyNames);
      }
      // The name that belongs to two groups is expected to count towards the second of them. For
      // limit 8, 8 members plus that name make 9 and are rejected.
      const auto& later = d_.pool.singleGroupMembers[d_.pool.dualGroups[1]];
      if (later.size() >= static_cast<size_t>(limit)) {
        auto names = Take(later, static_cast<size_t>(limit));
        // Placed at the front so that pop_back below removes an ordinary member and leaves exactly
        // the limit, for example 8, which is valid.
        names.insert(names.begin(), d_.pool.dualName);
        VoteAt("two-group-name-over-limit", names, limit, limit, Verdict::kTooManyNames,
               Verdict::kTooManyNames);
        names.pop_back();
        VoteAt("two-group-name-at-limit", names, limit, limit, Verdict::kValid, Verdict::kValid);
      }
      if (d_.pool.unlisted.size() >= over) {
        // Names outside the list belong to no group, so a counter with the list finds no group
        // over its limit. Without the list the plain count decides, and it is one too high.
        VoteAt("names-outside-list", Take(d_.pool.unlisted, over), limit, limit, Verdict::kValid,
               Verdict::kTooManyNames);
      }
      const auto& mates = d_.pool.singleGroupMembers[d_.pool.mismatchGroup];
      if (mates.size() >= static_cast<size_t>(limit)) {
        auto names = Take(mates, static_cast<size_t>(limit));
        // The list spells this name differently, so it does not match and the group stays at the
        // limit. Without the list it is simply one name more.
        names.push_back(d_.pool.mismatchName);
        VoteAt("nbsp-name-listed-with-entity", names, limit, limit, Verdict::kValid,
               Verdict::kTooManyNames);
      }
    }
  }

  // More names than the limit, but no group holds more than the limit of them.
  void PlainOverLimit(int limit, size_t over) {
    std::vector<size_t> names;
    std::vector<size_t> perGroup(d_.pool.groups.size(), 0);
    // Takes one member from each group per round. For limit 8 and three large groups, three rounds
    // give 9 names, 3 from each group.
    for (size_t round = 0; names.size() < over; ++round) {
      bool added = false;
      for (size_t g = 0; g < d_.pool.groups.size() && names.size() < over; ++g) {
        const auto& members = d_.pool.singleGroupMembers[g];
        if (round < members.size() && perGroup[g] < static_cast<size_t>(limit)) {
          names.push_back(members[round]);
          ++perGroup[g];
          added = true;
        }
      }
      // A round that adds nothing means that the groups are used up or at the limit. Without this
      // exit the loop would not end.
      if (!added) return;
    }
    VoteAt("plain-count-over-limit", names, limit, limit, Verdict::kValid, Verdict::kTooManyNames);
  }

  void NameSpellings() {
    const SimName& spaced = d_.pool.names[d_.pool.nbspName];
    VoteAt("nbsp-name", {d_.pool.nbspName}, 1, kNoUpperLimit, Verdict::kValid, Verdict::kValid);
    VoteAt("double-nbsp-name", {d_.pool.doubleNbspName}, 1, kNoUpperLimit, Verdict::kValid,
           Verdict::kValid);
    // The same name written with "&nbsp;" and with a blank: one name.
    const SimName blank{spaced.stored.substr(2, spaced.stored.size() - 4), spaced.stored, true};
    // A minimum limit of 1 is the point of the test: if the two spellings counted as two names,
    // the vote would be over that limit. The blank variant is made from the stored spelling
    // without the two bytes at either end.
    Custom("nbsp-and-blank-same-name", 1, [&](BodyBuilder& body) {
      body.Code(d_.codes.FreshRegular()).Break().Name(spaced).Break().Name(blank);
    });
    const SimName& plain = ListedName();
    Custom("same-name-twice", 1, [&](BodyBuilder& body) {
      body.Code(d_.codes.FreshRegular()).Break().Name(plain).Break().Name(plain);
    });
    const std::string at(sjis::kFullWidthAt);
    const std::string text = ListedName().voteText;
    const size_t atPos = text.find(at);
    // Puts a line break directly after the full-width at sign. This relies on the vote text
    // containing that sign.
    const std::string broken =
        text.substr(0, atPos + at.size()) + "<br>" + text.substr(atPos + at.size());
    // The broken name must not count, while the intact one after it must, so the vote is valid
    // from limit 1.
    Custom("break-inside-name", 1, [&](BodyBuilder& body) {
      body.Code(d_.codes.FreshRegular()).Break().NotAName(broken).Break().Name(ListedName());
    });
    const std::string bare = text.substr(0, atPos);
    Custom("name-without-at-sign", 1, [&](BodyBuilder& body) {
      body.Code(d_.codes.FreshRegular()).Break().NotAName(bare).Break().Name(ListedName());
    });
    // Posts whose only name-like writing is rejected: a valid vote for no name.
    OnlyRejectedName("only-name-without-at-sign", [&](BodyBuilder& body) { body.NotAName(bare); });
    OnlyRejectedName("only-name-broken-by-break",
                     [&](BodyBuilder& body) { body.NotAName(broken); });
    // The opening mark is written without a closing one.
    OnlyRejectedName("only-name-unclosed",
                     [&](BodyBuilder& body) { body.Text("&lt;&lt;" + text); });
    OnlyRejectedName("only-name-in-full-width-brackets", [&](BodyBuilder& body) {
      body.Text("\x81\x83\x81\x83" + text + "\x81\x84\x81\x84");  // "＜＜" "＞＞"
    });
    // Here the brackets are literal characters, not the "&lt;&lt;" entities that open a name.
    OnlyRejectedName("only-name-in-plain-brackets",
                     [&](BodyBuilder& body) { body.Text("<<" + text + ">>"); });
    VoteAt("name-not-in-list", {d_.rng.Pick(d_.pool.unlisted)}, 1, kNoUpperLimit, Verdict::kValid,
           Verdict::kValid);
  }

  // A stamp without its seconds: read in part, still a vote of its minute.
  void StampWithoutSeconds() {
    const auto spot = AnyInWindow();
    // The last post of a thread is passed over, because its time decides the thread's place in the
    // judging order. If the chosen post is the last one, the plant is dropped and no other is
    // tried.
    if (!spot || spot->post + 1 >= d_.day.threads[spot->thread].posts.size()) return;
    d_.WriteCleanVote(spot->thread, spot->post, d_.codes.FreshRegular());
    d_.day.threads[spot->thread].posts[spot->post].stampWithoutSeconds = true;
    PlantValid("stamp-without-seconds", *spot);
  }

  void CodeShapes() {
    // A code alone makes a valid vote, and with no names it is within a limit of 0.
    Custom("code-without-name", 0, [&](BodyBuilder& body) {
      body.Code(d_.codes.FreshRegular()).Break().Text(d_.RandomPhrase());
    });
    // The first brackets hold no dash and so are no code. The reader has to go on to the second
    // pair.
    Custom("bracket-before-code", 1, [&](BodyBuilder& body) {
      body.Code("ab").Text(" ").Code(d_.codes.FreshRegular()).Break().Name(ListedName());
    });
    NotAVote("no-code",
             [&](BodyBuilder& body) { body.Text(d_.RandomPhrase()).Break().Name(ListedName()); });
    NotAVote("brackets-without-dash",
             [&](BodyBuilder& body) { body.Code("abcdef").Break().Name(ListedName()); });
    // The dash is the 12th byte after the opening brackets (4 for "abcd", 2 for "]]", 6 for " and
    // -"). That lies within the 18 bytes of a key, yet it must not turn the text into a code.
    NotAVote("dash-after-brackets", [&](BodyBuilder& body) {
      body.Code("abcd").Text(" and -").Break().Name(ListedName());
    });
  }

  // A code first used in a thread the counter does not count is fresh to it.
  void CodesFromUncountedThreads() {
    // Both thread lists must have at least one entry, since front() is taken without a check.
    const std::pair<const char*, size_t> sources[] = {
        {"code-from-previous-day-thread", d_.previousDayThread},
        {"code-from-older-thread", d_.olderThreads.front()},
        {"code-from-decoy-thread", d_.decoyThreads.front()},
    };
    for (const auto& [kind, source] : sources) {
      // Takes the middle post directly, not through FreePost: in a thread of 20 posts that is
      // index 10.
      const size_t sourcePost = d_.day.threads[source].posts.size() / 2;
      const std::string code = d_.codes.FreshRegular();
      d_.WriteCleanVote(source, sourcePost, code);
      d_.AddPlant("uncounted-thread-post", source, sourcePost, kAnyLimit, kNoUpperLimit,
                  Verdict::kNotCounted, Verdict::kNotCounted);
      if (auto spot = AnyInWindow()) {
        d_.WriteCleanVote(spot->thread, spot->post, code);
        PlantValid(kind, *spot);
      }
    }
  }

  // A fresh code keeps repeats out of play, so the names alone decide the verdict.
  void VoteAt(const char* kind, const std::vector<size_t>& names, int minLimit, int maxLimit,
              Verdict withList, Verdict withoutList) {
    const auto spot = AnyInWindow();
    if (!spot) return;
    d_.WriteVote(spot->thread, spot->post, d_.codes.FreshRegular(), names);
    Plant(kind, *spot, minLimit, maxLimit, withList, withoutList);
  }

  // The post is found before the body is composed, so a dropped plant uses up neither a code nor a
  // name. compose must write a vote that is valid from minLimit upwards.
  template <typename Compose>
  void Custom(const char* kind, int minLimit, Compose compose) {
    const auto spot = AnyInWindow();
    if (!spot) return;
    BodyBuilder body;
    compose(body);
    d_.Write(spot->thread, spot->post, body);
    PlantValid(kind, *spot, minLimit);
  }

  // The minimum of 0 states the expectation: if the reader accepted the faulty name, the vote
  // would exceed a limit of 0.
  template <typename Compose>
  void OnlyRejectedName(const char* kind, Compose writeName) {
    Custom(kind, 0, [&](BodyBuilder& body) {
      body.Code(d_.codes.FreshRegular()).Break();
      writeName(body);
    });
  }

  template <typename Compose>
  void NotAVote(const char* kind, Compose compose) {
    const auto spot = AnyInWindow();
    if (!spot) return;
    BodyBuilder body;
    compose(body);
    d_.Write(spot->thread, spot->post, body);
    Plant(kind, *spot, kAnyLimit, kNoUpperLimit, Verdict::kNotVote, Verdict::kNotVote);
  }

  // Each call draws again, so a caller that needs the same name twice has to keep the result.
  const SimName& ListedName() { return d_.pool.names[d_.RandomListedName()]; }

  // Picks a random subset without repeats and leaves the source as it is. The result is shorter
  // than count when the source is, so callers that depend on the number check the size first.
  std::vector<size_t> Take(const std::vector<size_t>& from, size_t count) {
    std::vector<size_t> copy = from;
    d_.rng.Shuffle(copy);
    copy.resize(std::min(count, copy.size()));
    return copy;
  }

  size_t LargestGroup() const {
    size_t best = 0;
    for (size_t g = 1; g < d_.pool.singleGroupMembers.size(); ++g) {
      // The strict comparison keeps the first group on a tie.
      if (d_.pool.singleGroupMembers[g].size() > d_.pool.singleGroupMembers[best].size()) best = g;
    }
    return best;
  }

  std::optional<size_t> GroupWithMembers(size_t count) const {
    // Looking at the largest group is enough: if it is too small, so are the others.
    const size_t g = LargestGroup();
    if (d_.pool.singleGroupMembers[g].size() < count) return std::nullopt;
    return g;
  }

  // Not owned. The draft is changed in place and must outlive the planter.
  DayDraft& d_;
};

}  // namespace

void PlantVotes(DayDraft& draft) {
  Planter(draft).Run();
}

}  // namespace boardsim
