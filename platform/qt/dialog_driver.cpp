#include "platform/qt/dialog_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QTimer>
#include <thread>

#include "platform/qt/qt_internal.h"

namespace {

std::vector<std::string> g_lastMenuItems;

// Throws std::bad_cast when the window is not a Qt one.
QtDialogWindow& QtWindow(DialogWindow& window) {
  return dynamic_cast<QtDialogWindow&>(window);
}

// Icons are appended as they are created and erased when destroyed, so the last one is the newest
// still alive.
QSystemTrayIcon* NewestIcon(QtDesktop& desktop) {
  auto& icons = desktop.state().icons;
  return icons.empty() ? nullptr : icons.back();
}

QKeyEvent KeyPressOf(DriverKey key) {
  switch (key) {
    case DriverKey::kEnter:
      return QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    case DriverKey::kEscape:
      return QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    case DriverKey::kTab:
      return QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    case DriverKey::kF1:
      return QKeyEvent(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    case DriverKey::kF2:
      return QKeyEvent(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    case DriverKey::kF5:
      return QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    case DriverKey::kShiftF5:
      return QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::ShiftModifier);
    case DriverKey::kCtrlS:
      return QKeyEvent(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "\x13");
  }
  return QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier);
}

}  // namespace

void ClickDlgItem(DialogWindow& window, int id) {
  // The cast gives null for an id of another kind of control, and the call then does nothing.
  if (auto* button = qobject_cast<QAbstractButton*>(QtWindow(window).Item(id))) button->click();
}

void ChooseListItem(DialogWindow& window, int id, int index) {
  if (auto* list = qobject_cast<QComboBox*>(QtWindow(window).Item(id))) {
    list->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for the user's own choice, so it is
    // emitted here, even when index was already current.
    emit list->activated(index);
  }
}

void PressKey(DialogWindow& window, int focusId, DriverKey key) {
  QtDialogWindow& qt = QtWindow(window);
  QWidget* target = &qt;
  if (focusId) {
    if (QWidget* item = qt.Item(focusId)) {
      item->setFocus(Qt::OtherFocusReason);
      target = item;
    }
  } else if (QWidget* focus = qt.focusWidget()) {
    target = focus;
  }
  QKeyEvent press = KeyPressOf(key);
  QApplication::sendEvent(target, &press);
}

void PressKeyInLogConsole(QtDesktop& desktop, DriverKey key) {
  if (QWidget* console = desktop.state().console.window()) {
    QKeyEvent press = KeyPressOf(key);
    QApplication::sendEvent(console, &press);
  }
}

void CloseWindow(DialogWindow& window) {
  QtWindow(window).close();
  QApplication::processEvents();
}

void MinimizeWindow(DialogWindow& window) {
  QtWindow(window).showMinimized();
  QApplication::processEvents();
}

void CloseLogConsoleWindow(QtDesktop& desktop) {
  // The view ignores the close and queues its callback, so the event loop must run before the
  // callback does.
  if (QWidget* console = desktop.state().console.window()) console->close();
}

std::string LogConsoleText(QtDesktop& desktop) {
  return desktop.state().console.Text();
}

std::string ShownLogConsoleText(QtDesktop& desktop) {
  return desktop.state().console.ShownText().toStdString();
}

int FocusedDlgItem(const DialogWindow& window) {
  return dynamic_cast<const QtDialogWindow&>(window).FocusedItem();
}

bool HasNotifyIcon(QtDesktop& desktop) {
  return NewestIcon(desktop) != nullptr;
}

std::string NotifyIconTip(QtDesktop& desktop) {
  QSystemTrayIcon* icon = NewestIcon(desktop);
  return icon ? icon->toolTip().toStdString() : "";
}

void ClickNotifyIcon(QtDesktop& desktop, bool rightButton) {
  if (QSystemTrayIcon* icon = NewestIcon(desktop)) {
    // QtNotifyIcon turns Context into WM_RBUTTONUP and Trigger into WM_LBUTTONUP.
    emit icon->activated(rightButton ? QSystemTrayIcon::Context : QSystemTrayIcon::Trigger);
  }
}

void ChoosePopupMenuItemWhenShown(QtDesktop& desktop, const std::string& text) {
  // The hook runs after this function has returned, so it holds its own copy of text.
  desktop.state().popupShownHook = [text](QMenu& menu) {
    g_lastMenuItems.clear();
    QAction* chosen = nullptr;
    for (QAction* action : menu.actions()) {
      g_lastMenuItems.push_back(action->text().toStdString());
      // Of several items with the same text, the last is chosen.
      if (!text.empty() && action->text().toStdString() == text) chosen = action;
    }
    // Once the menu runs its own loop: choose the item, or dismiss the menu.
    QMenu* shown = &menu;
    // With the menu as context object, the call is dropped if the menu is destroyed first.
    QTimer::singleShot(0, shown, [shown, chosen] {
      if (chosen) {
        shown->setActiveAction(chosen);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(shown, &enter);
      } else {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(shown, &escape);
      }
    });
  };
}

std::vector<std::string> LastPopupMenuItems() {
  return g_lastMenuItems;
}

void WhenModalDialogShown(std::function<void(DialogWindow& window)> action) {
  // The hook takes the Qt class, the action the platform-neutral base, hence the wrapper.
  SetModalShownHook([action = std::move(action)](QtDialogWindow& window) { action(window); });
}

namespace {

std::vector<uint32_t> Pixels(const QImage& image) {
  // One fixed format gives 32 bits a pixel, which the cast of the rows below relies on.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  std::vector<uint32_t> pixels;
  pixels.reserve(size_t(argb.width()) * size_t(argb.height()));
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
    pixels.insert(pixels.end(), row, row + argb.width());
  }
  return pixels;
}

}  // namespace

std::vector<uint32_t> GrabClientArea(DialogWindow& window, int* width, int* height) {
  QtDialogWindow& qt = QtWindow(window);
  QImage image(qt.size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels; what the window leaves unpainted must read as
  // transparent.
  image.fill(Qt::transparent);
  // Leaving out DrawChildren is what keeps the controls out of the picture.
  qt.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  *width = image.width();
  *height = image.height();
  return Pixels(image);
}

std::vector<uint32_t> IconPixels(HICON icon, int size) {
  return Pixels(QIconOf(icon).pixmap(size, size).toImage());
}

bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // Asks once more at the deadline, as the last round of events may have fulfilled the
    // condition.
    if (clock.elapsed() >= timeout.count()) return done();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents returns at once when nothing is pending; the pause keeps the loop from taking
    // a whole core.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void ProcessEventsFor(std::chrono::milliseconds duration) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < duration.count()) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct UiTicker::Timer : QTimer {};

UiTicker::UiTicker(std::chrono::milliseconds period, std::function<void()> tick)
    : timer_(new Timer) {
  // The default coarse timer may be off by 5 %, such as 5 ms on a period of 100 ms.
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, std::move(tick));
  timer_->start(period);
}

UiTicker::~UiTicker() {
  // Deleting the timer stops it and drops the connection, so no tick follows.
  delete timer_;
}
