/*
 * Draws the contest names, spreads the listed ones over groups and records which carry special
 * spellings. NameMaker builds each name and remembers the text the list shows for it; MakeNamePool
 * then works with indices into pool.names and asks for those texts when it fills the groups. All
 * randomness comes from the caller's generator, so adding or moving a draw changes every name and
 * group drawn after it.
 */
#include "tools/board-sim/name_pool.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "tools/board-sim/sjis_text.h"

namespace boardsim {

namespace {

constexpr int kWorkCount = 5;
constexpr int kUnlistedCount = 12;
constexpr int kMaxDraws = 100000;

std::string Syllables(SimRandom& rng, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += sjis::Katakana(rng.Below(sjis::KatakanaCount()));
  return out;
}

class NameMaker {
 public:
  // Redraws until the five works differ; each name made later ends in one of them.
  explicit NameMaker(SimRandom& rng) : rng_(rng) {
    while (works_.size() < kWorkCount) {
      const std::string work = Syllables(rng_, 2);
      if (std::find(works_.begin(), works_.end(), work) == works_.end()) works_.push_back(work);
    }
  }

  // A name written alike in votes and on the list.
  SimName Plain(bool listed) {
    return Draw(
        [&] {
          const std::string text = Syllables(rng_, static_cast<int>(rng_.Between(2, 3))) + At();
          return Spelling{text, text, text};
        },
        listed);
  }

  // A two-part name whose parts a vote separates with `gap` times "&nbsp;";
  // the list separates them with blanks, or with the same "&nbsp;" text when
  // listRaw is set.
  SimName Spaced(int gap, bool listRaw) {
    // With a gap of 2 and listRaw off, a vote holds "a&nbsp;&nbsp;b" while the stored and list
    // texts hold "a", two blanks and "b". With listRaw on, the list keeps the entities and so no
    // longer equals the stored name.
    return Draw(
        [&] {
          const std::string a = Syllables(rng_, 1 + static_cast<int>(rng_.Below(2)));
          const std::string b = Syllables(rng_, 1 + static_cast<int>(rng_.Below(2)));
          std::string entities, blanks;
          for (int i = 0; i < gap; ++i) {
            entities += "&nbsp;";
            blanks += ' ';
          }
          const std::string tail = b + At();
          return Spelling{a + entities + tail, a + blanks + tail,
                          listRaw ? a + entities + tail : a + blanks + tail};
        },
        true);
  }

  const std::string& ListText(const std::string& stored) const { return listTexts_.at(stored); }

 private:
  struct Spelling {
    std::string voteText;
    std::string storedText;
    std::string listText;
  };

  std::string At() { return std::string(sjis::kFullWidthAt) + rng_.Pick(works_); }

  template <typename Make>
  SimName Draw(Make make, bool listed) {
    for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
      const Spelling s = make();
      const std::string stored = "<<" + s.storedText + ">>";
      const std::string listStored = "<<" + s.listText + ">>";
      // Both forms must be new, and both are then reserved. Otherwise an unlisted name could equal
      // the list's spelling of another one.
      if (taken_.count(stored) || taken_.count(listStored)) continue;
      taken_.insert(stored);
      taken_.insert(listStored);
      listTexts_[stored] = s.listText;
      return SimName{s.voteText, stored, listed};
    }
    throw std::runtime_error("cannot draw a new name");
  }

  SimRandom& rng_;
  std::vector<std::string> works_;
  std::set<std::string> taken_;
  std::map<std::string, std::string> listTexts_;
};

std::string GroupTitle(size_t index) {
  return std::string(sjis::kOrdinalPrefix) + std::to_string(index + 1) +
         std::string(sjis::kGroupSuffix);
}

}  // namespace

// The check guarantees at least four listed names, which the fixed indices 0 to 3 need, and a
// second group for the dual name.
NamePool MakeNamePool(SimRandom& rng, int listedCount, int groupCount) {
  if (groupCount < 2 || listedCount < 2 * groupCount) {
    throw std::invalid_argument("a name list needs two groups and two names per group");
  }
  NameMaker maker(rng);
  NamePool pool;
  // Listed names 0 to 3 carry the special spellings.
  pool.dualName = 0;
  pool.nbspName = 1;
  pool.doubleNbspName = 2;
  pool.mismatchName = 3;
  pool.names.push_back(maker.Plain(true));
  pool.names.push_back(maker.Spaced(1, false));
  pool.names.push_back(maker.Spaced(2, false));
  pool.names.push_back(maker.Spaced(1, true));
  while (pool.names.size() < static_cast<size_t>(listedCount))
    pool.names.push_back(maker.Plain(true));
  // Unlisted names follow the listed ones, so an index below listedCount always means a listed
  // name.
  for (int i = 0; i < kUnlistedCount; ++i) {
    pool.unlisted.push_back(pool.names.size());
    pool.names.push_back(maker.Plain(false));
  }

  std::vector<size_t> order;
  for (size_t i = 0; i < static_cast<size_t>(listedCount); ++i) order.push_back(i);
  rng.Shuffle(order);
  const size_t groups = static_cast<size_t>(groupCount);
  std::vector<std::vector<size_t>> members(groups);
  // Cuts the shuffled order into runs whose sizes differ by at most one: 7 names in 3 groups get
  // 0,0,0,1,1,2,2.
  for (size_t k = 0; k < order.size(); ++k) members[k * groups / order.size()].push_back(order[k]);

  size_t home = 0;
  for (size_t g = 0; g < groups; ++g) {
    for (size_t n : members[g]) {
      if (n == pool.dualName) home = g;
      if (n == pool.mismatchName) pool.mismatchGroup = g;
    }
  }
  // The offset runs from 1 to groups - 1, so the result is never home: with 3 groups and home 2 it
  // is 0 or 1.
  const size_t other = (home + 1 + rng.Below(groups - 1)) % groups;
  auto& otherMembers = members[other];
  // Inserted only after home is known, as the search above expects the dual name in one group. The
  // position may also be the very end.
  otherMembers.insert(
      otherMembers.begin() + static_cast<std::ptrdiff_t>(rng.Below(otherMembers.size() + 1)),
      pool.dualName);
  pool.dualGroups[0] = std::min(home, other);
  pool.dualGroups[1] = std::max(home, other);

  pool.singleGroupMembers.resize(groups);
  for (size_t g = 0; g < groups; ++g) {
    SimGroup group{GroupTitle(g), {}};
    for (size_t n : members[g]) {
      group.listTexts.push_back(maker.ListText(pool.names[n].stored));
      // Leaves out the name in two groups and the one whose list text differs from its stored
      // form. A group's entry can end up empty, for instance when its only two members are names 0
      // and 3.
      if (n != pool.dualName && n != pool.mismatchName) pool.singleGroupMembers[g].push_back(n);
    }
    pool.groups.push_back(std::move(group));
  }
  for (size_t n = 0; n < static_cast<size_t>(listedCount); ++n) {
    // The mismatch name has an entry in its group but is kept out of listed, as its stored form is
    // not what the list shows.
    if (n != pool.mismatchName) pool.listed.push_back(n);
  }
  return pool;
}

}  // namespace boardsim
