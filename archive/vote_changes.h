// A count's votes by name, as the archive keeps them: the whole table, or the
// changes that turn the votes of another count (the day's previous one, or
// the official count for its cleaned count) into these.
//
// The bytes are a run of entries in rising order of name id, each two
// unsigned LEB128 numbers: the name id less the previous entry's (the first:
// less 0), and the name's votes plus 1, or 0 for a name the base holds and
// these votes do not. Nothing else: empty bytes change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Name id -> votes, in rising order of id, each id once; no votes below 0.
using VotesById = std::vector<std::pair<int64_t, int32_t>>;

// The bytes that turn base into votes (both as VotesById promises).
std::string EncodeVoteChanges(const VotesById& base, const VotesById& votes);

// Applies changes to *votes. False, *votes then unspecified, when the bytes
// break the form above (a damaged file): a number cut short or too long, an
// id that does not rise, votes past 32 bits, a removal of a name not held.
bool ApplyVoteChanges(std::string_view changes, VotesById* votes);
