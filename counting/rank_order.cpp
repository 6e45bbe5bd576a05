#include "counting/rank_order.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <span>

// Why the order below is the exchange procedure's order.
//
// 1. One pass (fixed i) walks the remaining entries and exchanges whenever it
//    meets a strictly larger count than the one at i. The entries it touches
//    are the strict running maxima m0 (at i), m1, ..., mk (mk the first entry
//    with the largest count). Afterwards mk stands at i and every other mt
//    stands where m(t+1) stood; all other entries keep their places.
// 2. Fix a count v and look only at the entries with at least v votes, in the
//    order of their places. An entry below v is never a running maximum ahead
//    of them, so every pass that places a count of v or more acts on this
//    subsequence exactly as the procedure acts on it alone. Passes that place
//    smaller counts come later and do not matter to it.
// 3. In that subsequence call the entries above v "higher". An entry with v
//    votes can be a running maximum only when it is the first entry; the pass
//    then moves it to the place of the first higher entry. Which places hold
//    higher entries therefore changes the same way whatever their counts are,
//    and every pass consumes the first higher entry in place order.
// 4. Hence: walk the subsequence in input order with a queue of the v entries
//    met so far. A v entry joins the back; a higher entry met while the queue
//    is not empty moves its front to its back. Once the higher entries are
//    placed, each pass takes the first v entry in place order, so the v entries
//    leave in queue order.
//
// The walk needs, after each v entry, the number of higher entries before the
// next v entry (a counting tree over input positions), and the queue is kept as
// a ring: joining the back is an insertion in front of the head, rotating moves
// the head. The insertions are resolved afterwards, last first, each into the
// free slot its index names.

namespace {

// Marks on positions 0 .. size - 1 with prefix counts and search by rank.
class PositionMarks {
 public:
  explicit PositionMarks(std::size_t size) : tree_(size + 1, 0) {}

  void Add(std::size_t position, std::ptrdiff_t delta) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }

  // Marks on the positions below position.
  std::size_t CountBelow(std::size_t position) const {
    std::ptrdiff_t count = 0;
    for (std::size_t i = position; i > 0; i -= i & (~i + 1)) count += tree_[i];
    return static_cast<std::size_t>(count);
  }

  // The position of the marked position with rank rank (0 for the first);
  // rank must be below the number of marks.
  std::size_t FindMarked(std::size_t rank) const {
    std::size_t index = 0;
    std::size_t step = std::bit_floor(tree_.size());
    auto remaining = static_cast<std::ptrdiff_t>(rank);
    for (; step > 0; step >>= 1) {
      const std::size_t next = index + step;
      if (next < tree_.size() && tree_[next] <= remaining) {
        index = next;
        remaining -= tree_[next];
      }
    }
    return index;
  }

 private:
  std::vector<std::ptrdiff_t> tree_;
};

// Resolves insertions made one after another, the k-th (from 0) at index
// insertAt[k] of a sequence then holding k entries, into the final sequence.
std::vector<std::size_t> ResolveInsertions(std::span<const std::size_t> values,
                                           const std::vector<std::size_t>& insertAt) {
  const std::size_t count = values.size();
  PositionMarks free(count);
  for (std::size_t slot = 0; slot < count; ++slot) free.Add(slot, 1);
  std::vector<std::size_t> sequence(count);
  for (std::size_t k = count; k-- > 0;) {
    const std::size_t slot = free.FindMarked(insertAt[k]);
    sequence[slot] = values[k];
    free.Add(slot, -1);
  }
  return sequence;
}

// Appends the entries at positions (ascending, all with the same count) in the
// order they leave the procedure. higher marks the positions of larger counts,
// higherTotal is their number.
void AppendTies(std::span<const std::size_t> positions, const PositionMarks& higher,
                std::size_t higherTotal, std::vector<std::size_t>& order) {
  std::vector<std::size_t> insertAt(positions.size());
  std::size_t head = 0;
  std::size_t higherBefore = higher.CountBelow(positions[0]);
  for (std::size_t k = 0; k < positions.size(); ++k) {
    insertAt[k] = head;
    const bool last = k + 1 == positions.size();
    const std::size_t higherBeforeNext = last ? higherTotal : higher.CountBelow(positions[k + 1]);
    head = (head + 1 + (higherBeforeNext - higherBefore)) % (k + 1);
    higherBefore = higherBeforeNext;
  }
  const std::vector<std::size_t> ring = ResolveInsertions(positions, insertAt);
  for (std::size_t i = 0; i < ring.size(); ++i) order.push_back(ring[(head + i) % ring.size()]);
}

}  // namespace

std::vector<std::size_t> RankOrder(const std::vector<int32_t>& votes) {
  const std::size_t count = votes.size();
  std::vector<std::size_t> byVotes(count);
  std::iota(byVotes.begin(), byVotes.end(), std::size_t{0});
  std::sort(byVotes.begin(), byVotes.end(), [&votes](std::size_t a, std::size_t b) {
    return votes[a] != votes[b] ? votes[a] > votes[b] : a < b;
  });

  std::vector<std::size_t> order;
  order.reserve(count);
  PositionMarks higher(count);
  for (std::size_t begin = 0, end = 0; begin < count; begin = end) {
    while (end < count && votes[byVotes[end]] == votes[byVotes[begin]]) ++end;
    const std::span<const std::size_t> ties(byVotes.data() + begin, end - begin);
    AppendTies(ties, higher, begin, order);
    for (const std::size_t position : ties) higher.Add(position, 1);
  }
  return order;
}
