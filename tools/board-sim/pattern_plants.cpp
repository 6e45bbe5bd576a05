// The patterns that a review of the votes looks for, planted as valid votes,
// and the honest days' lookalikes of them. Each pattern's times are chosen
// before the threads are scheduled, so that each time gets a post of its own
// in the thread open at that time; the posts are written after the rule
// plants, with their posters, and listed in the day with the pattern.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/board-sim/day_draft.h"
#include "tools/board-sim/sjis_text.h"

namespace boardsim {

namespace {

constexpr DayTime kEarliest = At(1, 5, 0);
constexpr DayTime kLatest = At(22, 55, 0);

DayTime AnyTime(SimRandom& rng) {
  return rng.Between(kEarliest, kLatest);
}

// count times from start, one every step seconds, each moved by up to jitter.
std::vector<DayTime> Steady(SimRandom& rng, DayTime start, DayTime step, DayTime jitter,
                            size_t count) {
  std::vector<DayTime> times;
  for (size_t i = 0; i < count; ++i) {
    times.push_back(start + static_cast<DayTime>(i) * step + rng.Between(-jitter, jitter));
  }
  return times;
}

// count times drawn in [from, to], in order.
std::vector<DayTime> Within(SimRandom& rng, DayTime from, DayTime to, size_t count) {
  std::vector<DayTime> times;
  for (size_t i = 0; i < count; ++i) times.push_back(rng.Between(from, to));
  std::sort(times.begin(), times.end());
  return times;
}

void Add(DayDraft& d, const char* kind, bool planted, std::vector<DayTime> times) {
  d.patternDrafts.push_back({kind, planted, std::move(times), {}});
}

class PatternWriter {
 public:
  explicit PatternWriter(DayDraft& draft) : d_(draft) {}

  void Run() {
    for (const PatternDraft& pattern : d_.patternDrafts) {
      PatternPlant plant{pattern.kind, pattern.planted, {}};
      for (const auto& [t, p] : pattern.places) plant.posts.push_back({t, p});
      std::sort(plant.posts.begin(), plant.posts.end(), [&](const auto& a, const auto& b) {
        return d_.TimeOf(a.thread, a.post) < d_.TimeOf(b.thread, b.post);
      });
      Write(plant);
      d_.day.patterns.push_back(std::move(plant));
    }
  }

 private:
  void Write(const PatternPlant& plant) {
    const std::string& kind = plant.kind;
    if (kind == "one-identity") return OneIdentity(plant);
    if (kind == "burst") return OneNameFromMany(plant, d_.RandomListedName());
    if (kind == "same-ballot") return SameBallot(plant);
    if (kind == "clockwork") return Clockwork(plant);
    if (kind == "code-shape") return CodeShape(plant);
    if (kind == "broadcast-surge") return BroadcastSurge(plant);
    if (kind == "shared-network") return SharedNetwork(plant);
    if (kind == "favourite-alone") return FavouriteAlone(plant);
    if (kind == "spread-ring" || kind == "decoy-ring") return Ring(plant);
    if (kind == "ring-decoys") return Decoys(plant);
    if (kind == "ring-chatter") return Chatter(plant);
    if (kind == "broadcast-moment") return BroadcastMoment(plant);
  }

  // Listed names of count different groups, so that a vote for them keeps
  // within a limit of one name per group.
  std::vector<size_t> NamesOfGroups(size_t count) {
    std::vector<size_t> groups;
    for (size_t g = 0; g < d_.pool.singleGroupMembers.size(); ++g) {
      if (!d_.pool.singleGroupMembers[g].empty()) groups.push_back(g);
    }
    d_.rng.Shuffle(groups);
    groups.resize(std::min(count, groups.size()));
    std::vector<size_t> names;
    for (const size_t g : groups) names.push_back(d_.rng.Pick(d_.pool.singleGroupMembers[g]));
    return names;
  }

  void Vote(const PatternPlant::Post& at, const std::vector<size_t>& names,
            const SimPoster& poster) {
    d_.WriteVote(at.thread, at.post, d_.codes.FreshRegular(), names);
    d_.SetPoster(at.thread, at.post, poster);
  }

  // One poster with a code for each of several votes, minutes apart, for
  // one name.
  void OneIdentity(const PatternPlant& plant) {
    const SimPoster poster = d_.posters.FreshNameless();
    const size_t name = d_.RandomListedName();
    for (const auto& at : plant.posts) Vote(at, {name}, poster);
  }

  void OneNameFromMany(const PatternPlant& plant, size_t name) {
    for (const auto& at : plant.posts) Vote(at, {name}, d_.posters.Fresh());
  }

  // A rare ballot of three names and the same words, copied by many posters
  // through the day: only the code differs.
  void SameBallot(const PatternPlant& plant) {
    const std::vector<size_t> names = NamesOfGroups(3);
    const std::string_view words = d_.RandomPhrase();
    for (const auto& at : plant.posts) {
      BodyBuilder body;
      body.Code(d_.codes.FreshRegular());
      for (const size_t name : names) body.Break().Name(d_.pool.names[name]);
      body.Break().Text(words).Text(" ").Text("(^^)");
      d_.Write(at.thread, at.post, body);
      d_.SetPoster(at.thread, at.post, d_.posters.Fresh());
    }
  }

  void Clockwork(const PatternPlant& plant) {
    const std::vector<size_t> names = NamesOfGroups(2);
    for (const auto& at : plant.posts) Vote(at, names, d_.posters.Fresh());
  }

  // Codes of one generator: nine characters of its own, then a counter.
  void CodeShape(const PatternPlant& plant) {
    std::string prefix;
    for (int i = 0; i < 9; ++i) prefix += d_.codes.CodeChar();
    int counter = static_cast<int>(d_.rng.Between(1000, 900000));
    for (const auto& at : plant.posts) {
      std::string code;
      do {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06d", counter++ % 1000000);
        code = prefix + "-" + digits;
      } while (!d_.codes.Claim(code));
      d_.WriteVote(at.thread, at.post, code, {d_.RandomListedName()});
      d_.SetPoster(at.thread, at.post, d_.posters.Fresh());
    }
  }

  // Many people at once, each with a ballot and words of their own.
  void BroadcastSurge(const PatternPlant& plant) {
    for (const auto& at : plant.posts) Vote(at, d_.RandomNames(), d_.posters.Fresh());
  }

  // People behind one address share its board ID; each votes once, hours
  // apart, for a name of their own.
  void SharedNetwork(const PatternPlant& plant) {
    const std::string id = d_.posters.Fresh().id;
    std::vector<size_t> names = d_.pool.listed;
    d_.rng.Shuffle(names);
    for (size_t i = 0; i < plant.posts.size(); ++i) {
      SimPoster poster = d_.posters.Fresh();
      poster.id = id;
      Vote(plant.posts[i], {names[i % names.size()]}, poster);
    }
  }

  // Many people vote for the day's favourite alone, as the vote form lays it
  // out: the code, a line break, the name.
  void FavouriteAlone(const PatternPlant& plant) {
    const SimName& favourite = d_.pool.names[d_.RandomListedName()];
    for (const auto& at : plant.posts) {
      BodyBuilder body;
      body.Code(d_.codes.FreshRegular()).Break().Name(favourite);
      d_.Write(at.thread, at.post, body);
      d_.SetPoster(at.thread, at.post, d_.posters.Fresh());
    }
  }

  // The work of a name: its text after the full-width at sign.
  std::string_view WorkOf(size_t name) const {
    const std::string_view text = d_.pool.names[name].voteText;
    const size_t at = text.rfind(sjis::kFullWidthAt);
    return at == std::string_view::npos ? std::string_view() : text.substr(at);
  }

  // Two or three listed names of different groups and different works: the
  // names a ring pushes (names of one work are what fans vote together).
  std::vector<size_t> RingNames() {
    const size_t count = static_cast<size_t>(d_.rng.Between(2, 3));
    std::vector<size_t> names;
    for (const size_t name : NamesOfGroups(d_.pool.singleGroupMembers.size())) {
      const bool workTaken = std::any_of(names.begin(), names.end(),
                                         [&](size_t n) { return WorkOf(n) == WorkOf(name); });
      if (!workTaken && names.size() < count) names.push_back(name);
    }
    return names;
  }

  // A ring of codes, each vote with a fresh poster (a new board ID a post)
  // and an honest-looking code: the ring's names in a shuffled order with up
  // to two other names of the day's.
  void Ring(const PatternPlant& plant) {
    const std::vector<size_t> core = RingNames();
    d_.ringNames.push_back(core);
    for (const auto& at : plant.posts) {
      std::vector<size_t> names = core;
      const int extras = static_cast<int>(d_.rng.Between(0, 2));
      for (int i = 0; i < extras; ++i) {
        const size_t extra = d_.RandomListedName();
        if (std::find(names.begin(), names.end(), extra) == names.end()) names.push_back(extra);
      }
      d_.rng.Shuffle(names);
      Vote(at, names, d_.posters.Fresh());
    }
  }

  // Four names the ring pays for, twelve votes each among its posts, each
  // alone or beside one other name, so that several names rise with it.
  void Decoys(const PatternPlant& plant) {
    const std::vector<size_t>& core =
        d_.ringNames.empty() ? std::vector<size_t>{} : d_.ringNames.back();
    std::vector<size_t> decoys;
    while (decoys.size() < 4) {
      const size_t name = d_.RandomListedName();
      if (std::find(core.begin(), core.end(), name) == core.end() &&
          std::find(decoys.begin(), decoys.end(), name) == decoys.end()) {
        decoys.push_back(name);
      }
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < plant.posts.size(); ++i) order.push_back(decoys[i % decoys.size()]);
    d_.rng.Shuffle(order);
    for (size_t i = 0; i < plant.posts.size(); ++i) {
      std::vector<size_t> names{order[i]};
      if (d_.rng.Chance(0.3)) {
        const size_t other = d_.RandomListedName();
        if (other != order[i]) names.push_back(other);
      }
      Vote(plant.posts[i], names, d_.posters.Fresh());
    }
  }

  // Posts without a vote, each by its own poster.
  void Chatter(const PatternPlant& plant) {
    for (const auto& at : plant.posts) WriteChatterAt(at);
  }

  void WriteChatterAt(const PatternPlant::Post& at) {
    BodyBuilder body;
    body.Text(d_.RandomPhrase());
    if (d_.rng.Chance(0.5)) body.Break().Text(d_.RandomPhrase());
    d_.Write(at.thread, at.post, body);
    d_.SetPoster(at.thread, at.post, d_.posters.Fresh());
  }

  // A broadcast moment: people pour in for minutes, a third of them to talk,
  // the rest voting as they do all day, one name (the one on screen) on
  // many more of the votes than any other.
  void BroadcastMoment(const PatternPlant& plant) {
    const size_t star = d_.RandomListedName();
    for (const auto& at : plant.posts) {
      if (d_.rng.Chance(1.0 / 3)) {
        WriteChatterAt(at);
        continue;
      }
      std::vector<size_t> names = d_.RandomNames();
      if (d_.rng.Chance(0.3) && std::find(names.begin(), names.end(), star) == names.end()) {
        names.insert(names.begin() + static_cast<ptrdiff_t>(
                                         d_.rng.Between(0, static_cast<int64_t>(names.size()))),
                     star);
      }
      Vote(at, names, d_.posters.Fresh());
    }
  }

  DayDraft& d_;
};

}  // namespace

void PlanPatterns(DayDraft& d) {
  SimRandom& rng = d.rng;
  const DayTime surge = rng.Between(At(8, 0, 0), At(21, 0, 0));
  DayTime burst = AnyTime(rng);
  while (burst > surge - 3600 && burst < surge + 4200) burst = AnyTime(rng);
  burst = std::min(burst, kLatest - 480);
  const DayTime identity = rng.Between(kEarliest, kLatest - 1200);
  const DayTime step = rng.Between(240, 420);
  const DayTime clock = rng.Between(kEarliest + 2, kLatest - 10 * step);
  const DayTime shapes = rng.Between(kEarliest, kLatest - 7200);
  const DayTime network = rng.Between(kEarliest, At(3, 0, 0));

  Add(d, "one-identity", true,
      Within(rng, identity, identity + 1200, static_cast<size_t>(rng.Between(4, 6))));
  Add(d, "burst", true, Within(rng, burst, burst + 480, static_cast<size_t>(rng.Between(25, 35))));
  Add(d, "same-ballot", true,
      Within(rng, kEarliest, kLatest, static_cast<size_t>(rng.Between(8, 12))));
  Add(d, "clockwork", true, Steady(rng, clock, step, 1, static_cast<size_t>(rng.Between(8, 10))));
  Add(d, "code-shape", true,
      Within(rng, shapes, shapes + 7200, static_cast<size_t>(rng.Between(8, 12))));
  Add(d, "broadcast-surge", false, Within(rng, surge, surge + 600, 150));
  Add(d, "shared-network", false, Steady(rng, network, 4 * 3600, 1800, 5));
  Add(d, "favourite-alone", false, Within(rng, kEarliest, kLatest, 120));
}

void PlanRings(DayDraft& d, const GeneratorOptions& options) {
  SimRandom& rng = d.rng;
  // The contest threads' posts in a second of the voting window.
  const double perSecond = static_cast<double>(options.voteThreads) * options.postsPerThread /
                           (At(23, 0, 0) - At(1, 0, 0));
  Add(d, "spread-ring", true, Within(rng, kEarliest, kLatest, 30));
  // The decoy ring: 30 codes and 4 decoy names of 12 votes each within 80
  // minutes, dressed with chatter until the board's traffic there runs 8 to
  // 11 % above its rate (a day too small for that gets no chatter).
  const DayTime span = 80 * 60;
  const DayTime ring = rng.Between(At(9, 0, 0), At(20, 0, 0));
  Add(d, "decoy-ring", true, Within(rng, ring, ring + span, 30));
  Add(d, "ring-decoys", true, Within(rng, ring, ring + span, 48));
  const double above = static_cast<double>(rng.Between(8, 11)) / 100;
  const double wanted = above * perSecond * span - 78;
  if (wanted >= 1)
    Add(d, "ring-chatter", true, Within(rng, ring, ring + span, static_cast<size_t>(wanted)));
  // The honest broadcast moment: the board's traffic 4 to 6 times its rate
  // for 3 to 5 minutes, away from the ring.
  DayTime moment = rng.Between(At(19, 0, 0), At(22, 30, 0));
  if (moment + 300 > ring - 3600 && moment < ring + span + 3600) moment = At(6, 0, 0);
  const DayTime minutes = rng.Between(3, 5) * 60;
  const double times = static_cast<double>(rng.Between(4, 6));
  const size_t posts = std::max<size_t>(12, static_cast<size_t>((times - 1) * perSecond * minutes));
  Add(d, "broadcast-moment", false, Within(rng, moment, moment + minutes, posts));
}

void PlantPatterns(DayDraft& d) {
  PatternWriter(d).Run();
}

}  // namespace boardsim
