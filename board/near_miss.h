// Near misses of a thread page: post lines that look like a vote but are not
// read as the vote they seem to be (see NearMissKind in counting/records.h).
//
// ThreadRecord::ParsePosts calls these once per post line, after it has read
// the line its own way; they only look, and add at most a bounded number of
// NearMiss records to the thread (the rest are counted in nearMissesOmitted).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "counting/records.h"

// The near misses of one parse of a page, added to its thread; counts them by
// kind so that the bound costs nothing per line. Lives for one ParsePosts.
struct NearMissNotes {
  ThreadRecord& thread;
  std::array<size_t, static_cast<size_t>(NearMissKind::kUnmatchableListName) + 1> kept{};
};

// The post number the line writes right after its "<dt>" (blanks skipped);
// 0 when no number is there.
int32_t PostNumberOf(std::string_view line);

// A post line that gave no code: notes it when it holds "[[" all the same.
void NoteLineWithoutCode(std::string_view line, NearMissNotes& notes);

// A post line that gave post (timeInFull: all six numbers of its stamp were
// read): notes a code whose brackets hold other than 16 bytes, a stamp not read
// in full, and name-like writing that the name rules reject in a post that
// gave no name.
void NotePost(std::string_view line, const PostRecord& post, bool timeInFull, NearMissNotes& notes);
