// The notification-area icon: added and removed with one record; mouse button
// releases over it arrive at the record's window as its callback message with
// the icon's id as wParam and the mouse message as lParam.
#pragma once

#include "platform/qt/win_types.h"

class CDialog;

constexpr UINT NIM_ADD = 0;
constexpr UINT NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 1;
constexpr UINT NIF_ICON = 2;
constexpr UINT NIF_TIP = 4;

struct NOTIFYICONDATA {
  unsigned cbSize = sizeof(NOTIFYICONDATA);
  CDialog* hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char szTip[128] = {};
};

// Adds or removes the icon of (hWnd, uID). False when the desktop has no
// notification area or the icon is not there to remove.
BOOL Shell_NotifyIcon(UINT message, NOTIFYICONDATA* data);
// The icon of (window, id) is shown (for tests and the smoke test's checks).
bool IsNotifyIconShown(const CDialog* window, UINT id);
