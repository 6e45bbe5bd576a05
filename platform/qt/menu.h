// A pop-up menu of plain text items that delivers the chosen item's command
// to its owner dialog as WM_COMMAND.
#pragma once

#include <memory>

#include "platform/qt/win_types.h"

class CDialog;

class CMenu {
 public:
  CMenu();
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  bool CreatePopupMenu();
  bool AppendMenu(UINT flags, UINT id, const char* text);
  // Shows the menu with its top left corner at (x, y) (screen pixels) and
  // returns when an item was chosen or the menu dismissed; the chosen item's
  // command has then been sent to owner.
  bool TrackPopupMenu(UINT flags, int x, int y, CDialog* owner);
  bool DestroyMenu();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The mouse position on the screen.
bool GetCursorPos(POINT* point);
