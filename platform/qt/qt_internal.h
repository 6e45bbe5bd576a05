// What the Qt implementation files of the dialog layer share. Included only
// by platform/qt/*.cpp.
#pragma once

#include <QEventLoop>
#include <QIcon>
#include <QMenu>
#include <QWidget>
#include <functional>
#include <map>

#include "platform/qt/dialog.h"

// The window of one CDialog: turns Qt's events into the dialog's messages.
struct DialogWindow : public QWidget {
  DialogWindow(CDialog& owner, QWidget* parent);

  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  QWidget* Item(int id) const;

  CDialog& owner;
  std::map<int, QWidget*> items;
  std::map<int, UINT> timerIds;  // Qt timer id -> the dialog's timer id
  QWidget* defaultButton = nullptr;
  bool inPaint = false;
  QEventLoop* modalLoop = nullptr;  // while DoModal runs
};

struct IconImages {
  QIcon icon;
};

QIcon ToQIcon(HICON icon);
// The icon loaded for resource id; null when none was.
HICON LoadedIcon(int id);
QWidget* WindowOf(const CDialog* dialog);
// The log console's window; null before the first AllocLogConsole.
QWidget* LogConsoleWindow();

// Test hooks (dialog_driver.cpp): run when a modal dialog has been shown and
// when a pop-up menu is about to be shown.
extern std::function<void(CDialog&)> g_modalShownHook;
extern std::function<void(QMenu&)> g_popupShownHook;
