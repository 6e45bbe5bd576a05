// What the Qt implementation files share with each other and with the test
// driver. Included only by platform/qt/*.cpp.
#pragma once

#include <QMenu>
#include <QPoint>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/log_console.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_dialog_window.h"

struct QtDesktop::State {
  LogConsole console;
  std::vector<QSystemTrayIcon*> icons;  // of the NotifyIcons alive, oldest first
  std::function<void()> raise;
  std::unique_ptr<QSocketNotifier> laterStarts;
  std::function<void()> end;
  std::unique_ptr<QSocketNotifier> endSignals;  // the end signals' pipe, once asked
  int endSignalRead = -1;
  QPoint windowOffset;
  // Tests: runs when the next pop-up menu is about to show.
  std::function<void(QMenu&)> popupShownHook;
};

// Tests: runs when the next modal loop of a window starts.
void SetModalShownHook(std::function<void(QtDialogWindow&)> hook);
