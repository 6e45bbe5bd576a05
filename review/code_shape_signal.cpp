// Code shapes: codes that one generator made. Codes drawn at random share no
// long beginning, and their kinds of characters follow the day's mix; a run
// of codes counting up, or many codes of a mix the day's codes would hardly
// give, point at one source.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text_catalogue.h"
#include "review/poisson_tail.h"
#include "review/signals.h"

namespace review {

namespace {

constexpr size_t kPrefix = 8;
constexpr size_t kMinPrefixRun = 3;
// A beginning that this share of the day's codes shares is the day's own.
constexpr double kCommonPrefixShare = 0.05;
constexpr size_t kMinShape = 5;
// The longest bracket text a code's 20 bytes can show.
constexpr size_t kLongest = 18;

enum CharacterKind : uint8_t { kUpper = 1, kLower = 2, kDigit = 4, kOther = 8 };

// Every byte's kind, looked up: codes are random characters, on which tests
// that branch guess wrong half the time.
constexpr std::array<uint8_t, 256> kKinds = [] {
  std::array<uint8_t, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    kinds[static_cast<size_t>(c)] = c >= 'A' && c <= 'Z'   ? kUpper
                                    : c >= 'a' && c <= 'z' ? kLower
                                    : c >= '0' && c <= '9' ? kDigit
                                                           : kOther;
  }
  return kinds;
}();

uint8_t KindOf(char c) {
  return kKinds[static_cast<unsigned char>(c)];
}

struct Shape {  // a byte each: the day's table of shapes stays small
  uint8_t length = 0;
  uint8_t dash = 0;   // place of the first "-"; length when none
  uint8_t kinds = 0;  // of the characters that are no "-"

  uint32_t Key() const { return static_cast<uint32_t>(length << 16 | dash << 8 | kinds); }
};

// The shape of a code, and the count of its characters of each kind added
// to counts (by the kind's bit: 1, 2, 4, 8 at 0, 1, 2, 3). inside is a vote's
// CodeInside(): 16 bytes may be read from its start.
// For each byte: its kind's bit, and a 1 in its kind's 16-bit field of a
// word; both 0 for "-", which counts as no kind. A code's kinds and counts
// are then an OR and a sum that wait on no store.
struct KindStep {
  uint8_t bit;
  uint64_t count;
};
constexpr std::array<KindStep, 256> kKindSteps = [] {
  std::array<KindStep, 256> steps{};
  for (size_t c = 0; c < 256; ++c) {
    if (c == '-') continue;
    const uint8_t bit = kKinds[c];
    steps[c] = {bit, uint64_t{1} << (16 * static_cast<unsigned>(std::countr_zero(bit)))};
  }
  return steps;
}();

Shape ShapeOf(std::string_view inside, std::array<uint64_t, 4>& counts) {
  inside = inside.substr(0, kLongest);
  const size_t dash = inside.find('-');
  Shape shape{static_cast<uint8_t>(inside.size()),
              static_cast<uint8_t>(dash == std::string_view::npos ? inside.size() : dash), 0};
  size_t from = 0;
#if defined(__SSE2__)
  // A vote's code sits in a field of at least 16 bytes: its first 16 are
  // sorted by kind at once, as bits, and counted.
  static_assert(sizeof(ReviewVote::code) >= 16);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inside.data()));
  const auto within = [&bytes](char low, char high) {
    return static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                      _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), bytes))));
  };
  from = std::min<size_t>(inside.size(), 16);
  const uint32_t inCode = (1u << from) - 1;
  const uint32_t upper = within('A', 'Z') & inCode;
  const uint32_t lower = within('a', 'z') & inCode;
  const uint32_t digit = within('0', '9') & inCode;
  const uint32_t dashes =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')))) & inCode;
  const uint32_t other = inCode & ~(upper | lower | digit | dashes);
  shape.kinds = static_cast<uint8_t>((upper ? kUpper : 0) | (lower ? kLower : 0) |
                                     (digit ? kDigit : 0) | (other ? kOther : 0));
  // The four masks side by side, each in its kind's 16-bit field, counted
  // all at once (the plain x86-64 build has no popcount instruction).
  uint64_t packed = upper | uint64_t{lower} << 16 | uint64_t{digit} << 32 | uint64_t{other} << 48;
  packed -= packed >> 1 & 0x5555555555555555ull;
  packed = (packed & 0x3333333333333333ull) + (packed >> 2 & 0x3333333333333333ull);
  packed = (packed + (packed >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  packed = (packed + (packed >> 8)) & 0x00FF00FF00FF00FFull;
#else
  uint64_t packed = 0;
#endif
  for (const char c : inside.substr(from)) {
    const KindStep& step = kKindSteps[static_cast<unsigned char>(c)];
    shape.kinds |= step.bit;
    packed += step.count;
  }
  for (size_t k = 0; k < 4; ++k) counts[k] += packed >> (16 * k) & 0xFFFF;
  return shape;
}

EvidenceText KindsWords(uint8_t kinds) {
  std::vector<EvidenceText> words;
  for (const auto& [kind, word] :
       {std::pair{kUpper, TrLater("capitals")}, std::pair{kLower, TrLater("small letters")},
        std::pair{kDigit, TrLater("digits")}, std::pair{kOther, TrLater("other signs")}}) {
    if (kinds & kind) words.push_back(Words(word));
  }
  if (words.empty()) return Words(TrLater("nothing but \"-\""));
  return Words(TrLater("{1} only"), {ListOf(std::move(words))});
}

std::string KindsLetters(uint8_t kinds) {
  std::string text;
  for (const auto& [kind, letter] : {std::pair{kUpper, 'u'}, std::pair{kLower, 'l'},
                                     std::pair{kDigit, 'd'}, std::pair{kOther, 'o'}}) {
    if (kinds & kind) text += letter;
  }
  return text;
}

bool IsPlain(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return KindOf(c) != kOther || c == '-'; });
}

// The chance that n characters drawn with the day's shares of each kind use
// exactly the kinds of `kinds` (inclusion and exclusion over its subsets).
double ChanceOfKinds(uint8_t kinds, size_t n, const std::array<double, 4>& share) {
  double chance = 0;
  for (uint8_t subset = kinds;; subset = static_cast<uint8_t>((subset - 1) & kinds)) {
    double p = 0;
    int missing = 0;
    for (int k = 0; k < 4; ++k) {
      if (subset & (1 << k)) p += share[static_cast<size_t>(k)];
      if ((kinds & (1 << k)) && !(subset & (1 << k))) ++missing;
    }
    chance += (missing % 2 ? -1 : 1) * std::pow(p, static_cast<double>(n));
    if (subset == 0) break;
  }
  return std::max(chance, 0.0);
}

void PrefixRuns(const ReviewDay& day, std::vector<SignalGroup>& groups) {
  const double common = kCommonPrefixShare * static_cast<double>(day.votes.size());
  const auto prefixOf = [](const ReviewVote& v) {
    const std::string_view inside = v.CodeInside();
    return inside.size() >= kPrefix + 2 ? inside.substr(0, kPrefix) : std::string_view();
  };
  ForEachSharedText(
      day, kMinPrefixRun, prefixOf,
      [&](std::string_view prefix, const std::vector<uint32_t>& votes) {
        if (static_cast<double>(votes.size()) > common) return;
        SignalGroup group;
        group.kind = SignalKind::kCodeShape;
        group.key = "prefix-" + (IsPlain(prefix) ? std::string(prefix) : Hex8(StableHash(prefix)));
        group.strength =
            1 - 0.45 * std::pow(0.65, static_cast<double>(votes.size() - kMinPrefixRun));
        group.evidence =
            Words(TrLater("{1} valid votes have codes that begin with the same {2} "
                          "characters ({3}...), from {4} to {5}, which codes drawn "
                          "at random would almost never share."),
                  {NumberData(votes.size()), NumberData(kPrefix), Data(std::string(prefix)),
                   ClockData(day.votes[votes.front()].second),
                   ClockData(day.votes[votes.back()].second)});
        group.votes = votes;
        groups.push_back(std::move(group));
      });
}

// A shape's place in a flat table: lengths and places of "-" up to 18, the
// place 18 standing for no "-" in a shorter code too.
constexpr size_t kShapes = (kLongest + 1) * (kLongest + 1) * 16;
size_t IndexOf(const Shape& shape) {
  const size_t dash = std::min<size_t>(shape.dash, kLongest);
  return (shape.length * (kLongest + 1) + dash) * 16 + shape.kinds;
}

// The shape at a place of the flat table (IndexOf turned round).
Shape ShapeAt(size_t at) {
  return {static_cast<uint8_t>(at / 16 / (kLongest + 1)),
          static_cast<uint8_t>(at / 16 % (kLongest + 1)), static_cast<uint8_t>(at % 16)};
}

// The day's codes by shape: each vote's shape's place in the flat table,
// the votes of each shape, and the share of each kind among the codes'
// characters.
struct DayShapes {
  std::vector<uint16_t> shapeOf;  // of each vote
  std::vector<uint32_t> votesOf;  // of each shape
  uint64_t characters = 0;        // of every code, "-" aside
  std::array<double, 4> share{};
};
static_assert(kShapes <= UINT16_MAX);

DayShapes CountShapes(const ReviewDay& day) {
  DayShapes counted{std::vector<uint16_t>(day.votes.size()), std::vector<uint32_t>(kShapes, 0)};
  std::array<uint64_t, 4> kindCounts{};
  for (uint32_t i = 0; i < day.votes.size(); ++i) {
    const size_t at = IndexOf(ShapeOf(day.votes[i].CodeInside(), kindCounts));
    counted.shapeOf[i] = static_cast<uint16_t>(at);
    ++counted.votesOf[at];
  }
  counted.characters = kindCounts[0] + kindCounts[1] + kindCounts[2] + kindCounts[3];
  if (counted.characters == 0) return counted;
  for (size_t k = 0; k < 4; ++k) {
    counted.share[k] = static_cast<double>(kindCounts[k]) / static_cast<double>(counted.characters);
  }
  return counted;
}

// A shape of more votes than the day's mix of characters gives: the votes
// of its layout (length and "-") that would show its kinds by chance, and
// the log10 chance of its votes.
struct OddShape {
  size_t at = 0;  // in the flat table
  double expected = 0;
  double chance = 0;
};

// The shapes of at least kMinShape votes, the day's most common aside,
// whose votes are too many for chance; in the order of the flat table.
std::vector<OddShape> JudgeShapes(const DayShapes& counted) {
  std::vector<uint32_t> ofLayout(kShapes / 16, 0);  // (length, dash)
  uint32_t dominant = 0;
  size_t tried = 0;
  for (size_t at = 0; at < kShapes; ++at) {
    ofLayout[at / 16] += counted.votesOf[at];
    dominant = std::max(dominant, counted.votesOf[at]);
    tried += counted.votesOf[at] >= kMinShape;
  }
  const double correction = std::log10(std::max<double>(static_cast<double>(tried), 1));
  std::vector<OddShape> odd;
  for (size_t at = 0; at < kShapes; ++at) {
    const uint32_t votes = counted.votesOf[at];
    if (votes < kMinShape || votes == dominant) continue;
    const Shape shape = ShapeAt(at);
    const size_t others = shape.length - (shape.dash < shape.length ? 1 : 0);
    const double expected = ofLayout[at / 16] * ChanceOfKinds(shape.kinds, others, counted.share);
    const double chance =
        Log10PoissonTail(static_cast<int>(votes), std::max(expected, 1e-12)) + correction;
    if (StrengthOfChance(chance) > 0) odd.push_back({at, expected, chance});
  }
  return odd;
}

// The signal of one odd shape and its votes.
SignalGroup ShapeGroup(const OddShape& odd, std::vector<uint32_t> votes) {
  const Shape shape = ShapeAt(odd.at);
  const EvidenceText dash =
      shape.dash < shape.length
          ? Words(TrLater("\"-\" after the {1}. character"), {NumberData(shape.dash)})
          : Words(TrLater("no \"-\""));
  char expectedText[32];
  std::snprintf(expectedText, sizeof expectedText, "%.1f", odd.expected);
  SignalGroup group;
  group.kind = SignalKind::kCodeShape;
  group.key = "shape-" + std::to_string(shape.length) + "-" +
              (shape.dash < shape.length ? std::to_string(shape.dash) : "x") + "-" +
              KindsLetters(shape.kinds);
  group.strength = StrengthOfChance(odd.chance);
  group.evidence =
      Words(TrLater("{1} valid votes have codes of one shape ({2} characters, {3}, "
                    "{4}), where about {5} would come from the mix of the day's "
                    "codes; by chance alone that is {6}."),
            {NumberData(votes.size()), NumberData(shape.length), dash, KindsWords(shape.kinds),
             Data(expectedText), Words(ChanceWords(odd.chance))});
  group.votes = std::move(votes);
  return group;
}

// Codes of one shape, more than the day's mix of characters gives. One pass
// counts the shapes; the votes of a shape are gathered only for the odd ones.
void OddShapes(const ReviewDay& day, std::vector<SignalGroup>& groups) {
  const DayShapes counted = CountShapes(day);
  if (counted.characters == 0) return;
  const std::vector<OddShape> odd = JudgeShapes(counted);
  if (odd.empty()) return;
  std::vector<uint32_t> oddPlace(kShapes, UINT32_MAX);  // in odd, by shape
  for (size_t o = 0; o < odd.size(); ++o) oddPlace[odd[o].at] = static_cast<uint32_t>(o);
  std::vector<std::vector<uint32_t>> votesOf(odd.size());
  for (uint32_t i = 0; i < day.votes.size(); ++i) {
    const uint32_t o = oddPlace[counted.shapeOf[i]];
    if (o != UINT32_MAX) votesOf[o].push_back(i);
  }
  for (size_t o = 0; o < odd.size(); ++o)
    groups.push_back(ShapeGroup(odd[o], std::move(votesOf[o])));
}

}  // namespace

std::vector<SignalGroup> FindCodeShapes(const ReviewDay& day) {
  std::vector<SignalGroup> groups;
  PrefixRuns(day, groups);
  OddShapes(day, groups);
  return groups;
}

}  // namespace review
