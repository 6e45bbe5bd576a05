// Grows a dialog's controls, placed from its template, to the sizes their
// texts need, moving what lies after them so that nothing overlaps or clips.
//
// A template gives fixed places in dialog units, measured for one font and
// one language; another language or font needs more room. Each control that
// is smaller than its size hint grows to it (rightwards and downwards); the
// controls after it in that direction, in its row (or column) or its group
// box, move on by what the growth takes from the gap before them, so rows
// and columns stay aligned. Group boxes then grow around what they hold, and
// the dialog around everything, keeping their margins.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

struct FitItem {
  QRect place;         // from the template, then fitted
  QSize hint;          // the size its text needs; 0 along an axis: free to be smaller
  bool group = false;  // a group box: holds the items whose centres lie in it
};

// Fits items in place and returns the client size that holds them, at least
// client.
QSize FitToText(std::vector<FitItem>& items, QSize client);
