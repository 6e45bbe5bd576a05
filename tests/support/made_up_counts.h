// Made-up day results for the archive's tests and benchmarks, ranked by the
// counter's own code (ArchivedCountOf): names "<<キャラNNNN＠作品>>" in
// Shift_JIS, listed in groups of the day's list, with votes drawn from a seed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "archive/archived_count.h"

namespace madeup {

// The Shift_JIS name of character number.
inline std::string Name(int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return std::string("<<\x83\x4C\x83\x83\x83\x89") + digits + "\x81\x97\x8D\xEC\x95\x69>>";
}

// "第N組" in Shift_JIS.
inline std::string GroupTitle(int number) {
  return "\x91\xE6" + std::to_string(number) + "\x91\x67";
}

// A day of `names` listed names (characters first .. first + names - 1) in
// `groups` groups; about one in ten gets no votes. Counted at countedAt
// ("YYYY/MM/DD HH:MM:SS"). With bump, every tenth name (the first among them)
// gets that many votes more: a recount of the same day that changed 10 % of
// the names.
inline ArchivedCount Count(const std::string& date, const std::string& countedAt, int first,
                           int names, int groups, uint32_t seed, int32_t bump = 0) {
  CounterOptions options;
  options.year = std::stoi(date.substr(0, 4));
  options.month = std::stoi(date.substr(5, 2));
  options.day = std::stoi(date.substr(8, 2));
  options.maxNamesPerVote = 1;
  options.useNameList = true;
  options.nameListLoaded = true;
  options.nameListMonth = options.month;
  options.nameListDay = options.day;
  options.groups.resize(static_cast<size_t>(groups));
  for (int g = 0; g < groups; ++g) options.groups[static_cast<size_t>(g)].title = GroupTitle(g + 1);
  TallyResult result;
  std::mt19937 random(seed);
  for (int n = 0; n < names; ++n) {
    const std::string name = Name(first + n);
    options.groups[static_cast<size_t>(n % groups)].names.push_back(name);
    int32_t votes = random() % 10 == 0 ? 0 : static_cast<int32_t>(random() % 200 + 1);
    if (n % 10 == 0) votes += bump;
    if (votes > 0) result.votesByName[name] = votes;
    result.validVotes += votes;
  }
  // A name no group lists, for the remainder table.
  result.votesByName[Name(first + names)] = 3;
  result.validVotes += 3;
  result.totalVotes = result.validVotes + 40;
  result.invalidTimeVotes = 20;
  result.repeatedCodeVotes = 15;
  result.tooManyNamesVotes = 5;
  result.tallyTime.wYear = static_cast<uint16_t>(std::stoi(countedAt.substr(0, 4)));
  result.tallyTime.wMonth = static_cast<uint16_t>(std::stoi(countedAt.substr(5, 2)));
  result.tallyTime.wDay = static_cast<uint16_t>(std::stoi(countedAt.substr(8, 2)));
  result.tallyTime.wHour = static_cast<uint16_t>(std::stoi(countedAt.substr(11, 2)));
  result.tallyTime.wMinute = static_cast<uint16_t>(std::stoi(countedAt.substr(14, 2)));
  result.tallyTime.wSecond = static_cast<uint16_t>(std::stoi(countedAt.substr(17, 2)));
  return ArchivedCountOf(result, options, "http://board.test");
}

// count with `threads` counted threads of the board and a review whose two
// clusters took up to 5 votes from each of its three leading names (one more
// cluster, dismissed, took none).
inline ArchivedCount Reviewed(ArchivedCount count, int threads) {
  for (int t = 0; t < threads; ++t) {
    const std::string key = std::to_string(1151700000 + t);
    count.threads.push_back({key, "\x93\x8a\x95\x5b\x83\x58\x83\x8c" + std::to_string(t + 1),
                             "http://board.test/test/read.cgi/vote/" + key + "/"});
  }
  std::map<std::string, int32_t> cleaned;
  int32_t removed = 0;
  for (size_t n = 0; n < count.names.size(); ++n) {
    const int32_t taken = n < 3 ? std::min<int32_t>(5, count.names[n].votes) : 0;
    removed += taken;
    if (count.names[n].votes > taken) cleaned[count.names[n].name] = count.names[n].votes - taken;
  }
  ArchivedReview& review = count.review.emplace();
  review.cleanLevel = ReviewLevel::kSuspicious;
  review.validVotes = count.validVotes - removed;
  review.names = RankedNamesOf(cleaned, count.groups, count.useNameList, count.nameListLoaded);
  review.clusters = {
      {"id:Ab12Cd34",
       ReviewLevel::kHigh,
       {SignalKind::kOneIdentity, SignalKind::kBurst},
       removed,
       false},
      {"ballot:5f3a", ReviewLevel::kSuspicious, {SignalKind::kSameBallot}, 4, true},
  };
  return count;
}

}  // namespace madeup
