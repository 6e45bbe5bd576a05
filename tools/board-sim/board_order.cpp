/*
 * Derives the index from a cutoff time: a binary search counts each thread's visible posts, and
 * the threads are sorted by the last of those.
 */
#include "tools/board-sim/board_order.h"

#include <algorithm>

namespace boardsim {

size_t VisiblePostCount(const SimThread& thread, DayTime visibleUntil) {
  // With posts at 10, 20, 20 and 30, a limit of 20 gives 3.
  const auto end =
      std::upper_bound(thread.posts.begin(), thread.posts.end(), visibleUntil,
                       [](DayTime limit, const SimPost& post) { return limit < post.time; });
  return static_cast<size_t>(end - thread.posts.begin());
}

std::vector<size_t> IndexOrder(const SimDay& day, DayTime visibleUntil) {
  std::vector<size_t> order;
  std::vector<DayTime> last(day.threads.size(), 0);
  for (size_t i = 0; i < day.threads.size(); ++i) {
    const size_t visible = VisiblePostCount(day.threads[i], visibleUntil);
    if (visible == 0) continue;
    // Indexed by thread, not by position in order, as the comparator needs.
    last[i] = day.threads[i].posts[visible - 1].time;
    order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&last](size_t a, size_t b) { return last[a] > last[b]; });
  return order;
}

}  // namespace boardsim
