// The small value types and numbers the dialog layer and the desktop
// program's handlers share, in the platform's own words. Plain values; no
// windowing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using UINT = unsigned int;
using LRESULT = intptr_t;
using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Mouse messages that the notification-area icon reports.
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONUP = 0x0205;

// Commands every dialog knows.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int ID_HELP = 0xE146;

// System commands (the low four bits are the system's own).
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// Size types of a window's size event.
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// System metrics.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;

struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// An icon resource: its id and one image file per size. The program's
// resources own them for the run; an icon handle names one.
struct IconResource {
  int id = 0;
  std::vector<std::string> imagePaths;
};
using HICON = const IconResource*;

inline HICON LoadIcon(const IconResource& resource) {
  return &resource;
}
