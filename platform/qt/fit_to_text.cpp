#include "platform/qt/fit_to_text.h"

#include <algorithm>

namespace {

// The smallest gap kept between a grown item and the next one, in pixels;
// a template's own smaller gap is kept as it is.
constexpr int kGap = 4;

// One axis of a rectangle: horizontal or vertical.
struct Axis {
  bool vertical;
  int Start(const QRect& r) const { return vertical ? r.top() : r.left(); }
  int End(const QRect& r) const { return vertical ? r.y() + r.height() : r.x() + r.width(); }
  int Length(const QSize& s) const { return vertical ? s.height() : s.width(); }
  void Grow(QRect& r, int by) const {
    if (vertical) {
      r.setHeight(r.height() + by);
    } else {
      r.setWidth(r.width() + by);
    }
  }
  void Move(QRect& r, int by) const { r.translate(vertical ? 0 : by, vertical ? by : 0); }
  // Whether a and b share some of the other axis (a row, for the horizontal).
  bool Beside(const QRect& a, const QRect& b) const {
    return vertical ? a.left() < b.x() + b.width() && b.left() < a.x() + a.width()
                    : a.top() < b.y() + b.height() && b.top() < a.y() + a.height();
  }
};

bool OnOneRow(const QRect& a, const QRect& b) {
  return a.top() < b.y() + b.height() && b.top() < a.y() + a.height();
}

// The group box holding each item (its index), -1 for none.
std::vector<int> GroupsOf(const std::vector<FitItem>& items) {
  std::vector<int> groups(items.size(), -1);
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].group) continue;
    for (size_t g = 0; g < items.size(); ++g) {
      if (items[g].group && items[g].place.contains(items[i].place.center())) {
        groups[i] = static_cast<int>(g);
      }
    }
  }
  return groups;
}

// Grows item grown by by along axis and moves what lies after it: items that
// start at or after its old end and are beside it or in its group, and
// everything inside a group box that moves.
void GrowAndMoveOn(std::vector<FitItem>& items, const std::vector<int>& groups, size_t grown,
                   int by, Axis axis) {
  const QRect old = items[grown].place;
  axis.Grow(items[grown].place, by);
  std::vector<bool> after(items.size(), false);
  int move = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i == grown || axis.Start(items[i].place) < axis.End(old)) continue;
    const bool sameGroup = groups[i] >= 0 && groups[i] == groups[grown];
    if (!axis.Beside(items[i].place, old) && !sameGroup) continue;
    after[i] = true;
    const int gap = std::min(kGap, axis.Start(items[i].place) - axis.End(old));
    move = std::max(move, axis.End(items[grown].place) + gap - axis.Start(items[i].place));
  }
  if (move <= 0) return;
  // Moving down, a row moves whole: what shares a row with a moving item
  // (and starts after the grown one) moves with it.
  for (bool grew = axis.vertical; grew;) {
    grew = false;
    for (size_t i = 0; i < items.size(); ++i) {
      if (after[i] || i == grown || axis.Start(items[i].place) < axis.End(old)) continue;
      for (size_t j = 0; j < items.size() && !after[i]; ++j) {
        if (after[j] && !items[j].group && !items[i].group &&
            OnOneRow(items[i].place, items[j].place)) {
          after[i] = grew = true;
        }
      }
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const bool inMovedGroup = groups[i] >= 0 && after[static_cast<size_t>(groups[i])];
    if (after[i] || inMovedGroup) axis.Move(items[i].place, move);
  }
}

void FitAlong(std::vector<FitItem>& items, const std::vector<int>& groups, Axis axis) {
  // Items in order along the axis, so that each grows from where the ones
  // before it have moved it.
  std::vector<size_t> order;
  for (size_t i = 0; i < items.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return axis.Start(items[a].place) < axis.Start(items[b].place);
  });
  for (size_t i : order) {
    if (items[i].group || axis.Length(items[i].hint) <= 0) continue;
    const int need = axis.Length(items[i].hint) - axis.Length(items[i].place.size());
    if (need > 0) GrowAndMoveOn(items, groups, i, need, axis);
  }
}

// The end of the last item a group box holds (or of everything, for group
// -1), along axis.
int ContentEnd(const std::vector<FitItem>& items, const std::vector<int>& groups, int group,
               Axis axis) {
  int end = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (group >= 0 && groups[i] != group) continue;
    end = std::max(end, axis.End(items[i].place));
  }
  return end;
}

}  // namespace

QSize FitToText(std::vector<FitItem>& items, QSize client) {
  const std::vector<int> groups = GroupsOf(items);
  // Margins as the template has them: after a group's contents, after all.
  std::vector<int> marginRight(items.size()), marginBottom(items.size());
  const Axis horizontal{false}, vertical{true};
  for (size_t g = 0; g < items.size(); ++g) {
    if (!items[g].group) continue;
    marginRight[g] =
        horizontal.End(items[g].place) - ContentEnd(items, groups, static_cast<int>(g), horizontal);
    marginBottom[g] =
        vertical.End(items[g].place) - ContentEnd(items, groups, static_cast<int>(g), vertical);
  }
  const int clientRight = client.width() - ContentEnd(items, groups, -1, horizontal);
  const int clientBottom = client.height() - ContentEnd(items, groups, -1, vertical);

  for (const Axis axis : {vertical, horizontal}) {
    FitAlong(items, groups, axis);
    for (size_t g = 0; g < items.size(); ++g) {
      if (!items[g].group) continue;
      const int margin = axis.vertical ? marginBottom[g] : marginRight[g];
      const int need =
          ContentEnd(items, groups, static_cast<int>(g), axis) + margin - axis.End(items[g].place);
      if (need > 0) GrowAndMoveOn(items, groups, g, need, axis);
    }
  }
  return client.expandedTo(QSize(ContentEnd(items, groups, -1, horizontal) + clientRight,
                                 ContentEnd(items, groups, -1, vertical) + clientBottom));
}
