// A dialog template as data: the window's size, caption and font, and its
// controls in creation order (which is also the tab order). Positions and
// sizes are in dialog units: a horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

enum class ControlKind {
  kLabel,
  kEdit,          // one line, scrolls horizontally, with a border
  kPushButton,    // kDefault makes it the default button (Enter presses it)
  kCheckBox,      // toggles itself when clicked
  kDropDownList,  // pick one item, no typing; the height includes the dropped part
  kGroupBox,
  kIcon,  // shows icon
};

// Control style bits.
constexpr unsigned kTabStop = 1u << 0;
constexpr unsigned kDefault = 1u << 1;
constexpr unsigned kNoPrefix = 1u << 2;  // ampersands shown as typed

struct ControlTemplate {
  int id = -1;  // -1: a static control nobody addresses
  ControlKind kind = ControlKind::kLabel;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;
  unsigned style = 0;
  HICON icon = nullptr;
};

// Window style bits.
constexpr unsigned kMinimizeBox = 1u << 0;
constexpr unsigned kTaskBarButton = 1u << 1;

// A key that sends a command to the dialog wherever the focus is in it (and
// in the log console, which belongs to it).
enum class AcceleratorKey { kF1, kF2, kF5, kShiftF5, kCtrlS };
struct Accelerator {
  AcceleratorKey key;
  int command;
};

struct DialogTemplate {
  int id = 0;
  int cx = 0, cy = 0;
  std::string caption;
  std::string fontName;
  int fontPointSize = 8;
  unsigned style = 0;
  std::vector<ControlTemplate> controls;
  std::vector<Accelerator> accelerators;
};
