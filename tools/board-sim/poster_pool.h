// The people who post on a generated day, as the board shows them: each has
// one board ID for the whole day (the board derives it from the poster's
// line and the date), a name field (the board's default, a chosen name, or
// the default with a trip) and sometimes a mail address.
#pragma once

#include <set>
#include <string>

#include "tools/board-sim/sim_random.h"

namespace boardsim {

struct SimPoster {
  std::string id;    // the eight characters after "ID:"
  std::string name;  // bytes between "<b>" and "</b>"; never holds "："
  std::string mail;  // after "mailto:"; empty: no mail link
};

class PosterPool {
 public:
  explicit PosterPool(SimRandom& rng) : rng_(rng) {}

  // A poster not seen before today, with an ID no other poster of the day has.
  SimPoster Fresh();
  // The same, always under the board's default name and without mail.
  SimPoster FreshNameless();

 private:
  std::string FreshId();

  SimRandom& rng_;
  std::set<std::string> ids_;
};

}  // namespace boardsim
