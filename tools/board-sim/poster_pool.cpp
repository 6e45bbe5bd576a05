/*
 * Draws posters for one generated day from the shared random source, so the order of calls decides
 * who comes out, and remembers every ID handed out so that none repeats within the pool's
 * lifetime.
 */
#include "tools/board-sim/poster_pool.h"

#include <string_view>

#include "tools/board-sim/sjis_text.h"

namespace boardsim {

namespace {

constexpr std::string_view kIdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string PosterPool::FreshId() {
  for (;;) {
    std::string id;
    for (int i = 0; i < 8; ++i) id += kIdAlphabet[rng_.Below(kIdAlphabet.size())];
    // A repeated ID fails to insert, and the loop draws eight new characters.
    if (ids_.insert(id).second) return id;
  }
}

SimPoster PosterPool::Fresh() {
  SimPoster poster;
  poster.id = FreshId();
  // One draw picks the kind of name: 0.90 gives a voter name, 0.95 a trip.
  const double r = rng_.Unit();
  if (r < 0.85) {
    poster.name = std::string(sjis::kAnonymous);
  } else if (r < 0.93) {
    poster.name = "voter" + std::to_string(rng_.Between(1, 999));
  } else {
    // A trip: "名無しさん◆" and eight ASCII characters.
    poster.name = std::string(sjis::kAnonymous) + "\x81\x9F";
    for (int i = 0; i < 8; ++i) poster.name += static_cast<char>('A' + rng_.Below(26));
  }
  if (rng_.Chance(0.1)) poster.mail = "sage";
  return poster;
}

SimPoster PosterPool::FreshNameless() {
  return {FreshId(), std::string(sjis::kAnonymous), ""};
}

}  // namespace boardsim
