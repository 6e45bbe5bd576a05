#include "platform/qt/dialog_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <thread>

#include "platform/qt/qt_internal.h"

QSystemTrayIcon* NotifyIconObject(const CDialog* window, UINT id);

namespace {

std::vector<std::string> g_lastMenuItems;

QWidget* ItemWidget(const CDialog& dialog, int id) {
  return dialog.window() ? dialog.window()->Item(id) : nullptr;
}

}  // namespace

void ClickDlgItem(CDialog& dialog, int id) {
  if (auto* button = qobject_cast<QAbstractButton*>(ItemWidget(dialog, id))) button->click();
}

void ChooseListItem(CDialog& dialog, int id, int index) {
  if (auto* list = qobject_cast<QComboBox*>(ItemWidget(dialog, id))) {
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
}

void PressKey(CDialog& dialog, int focusId, DriverKey key) {
  if (!dialog.window()) return;
  QWidget* target = dialog.window();
  if (focusId) {
    if (QWidget* item = ItemWidget(dialog, focusId)) {
      item->setFocus(Qt::OtherFocusReason);
      target = item;
    }
  } else if (QWidget* focus = dialog.window()->focusWidget()) {
    target = focus;
  }
  const int code = key == DriverKey::kEnter    ? Qt::Key_Return
                   : key == DriverKey::kEscape ? Qt::Key_Escape
                   : key == DriverKey::kTab    ? Qt::Key_Tab
                                               : Qt::Key_F1;
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  if (dialog.window()) {
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
}

void CloseWindow(CDialog& dialog) {
  if (dialog.window()) dialog.window()->close();
}

void CloseLogConsoleWindow() {
  if (QWidget* console = LogConsoleWindow()) console->close();
}

void MinimizeWindow(CDialog& dialog) {
  if (!dialog.window()) return;
  dialog.window()->showMinimized();
  QApplication::processEvents();
}

bool IsWindowShown(const CDialog& dialog) {
  return dialog.window() && dialog.window()->isVisible();
}

int FocusedDlgItem(const CDialog& dialog) {
  if (!dialog.window()) return -1;
  QWidget* focus = dialog.window()->focusWidget();
  for (const auto& [id, widget] : dialog.window()->items) {
    if (widget == focus) return id;
  }
  return -1;
}

void ClickNotifyIcon(const CDialog& window, UINT id, bool rightButton) {
  if (QSystemTrayIcon* icon = NotifyIconObject(&window, id)) {
    emit icon->activated(rightButton ? QSystemTrayIcon::Context : QSystemTrayIcon::Trigger);
  }
}

void ChoosePopupMenuItemWhenShown(const std::string& text) {
  g_popupShownHook = [text](QMenu& menu) {
    g_lastMenuItems.clear();
    QAction* chosen = nullptr;
    for (QAction* action : menu.actions()) {
      g_lastMenuItems.push_back(action->text().toStdString());
      if (!text.empty() && action->text().toStdString() == text) chosen = action;
    }
    // Once the menu runs its own loop: choose the item, or dismiss the menu.
    QMenu* shown = &menu;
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

namespace {

std::vector<uint32_t> Pixels(const QImage& image) {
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

std::vector<uint32_t> GrabClientArea(const CDialog& dialog, int* width, int* height) {
  *width = *height = 0;
  if (!dialog.window()) return {};
  QWidget* window = dialog.window();
  QImage image(window->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  *width = image.width();
  *height = image.height();
  return Pixels(image);
}

std::vector<uint32_t> IconPixels(HICON icon, int size) {
  return Pixels(ToQIcon(icon).pixmap(size, size).toImage());
}

void WhenModalDialogShown(std::function<void(CDialog& dialog)> action) {
  g_modalShownHook = std::move(action);
}

bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() >= timeout.count()) return done();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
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
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, std::move(tick));
  timer_->start(period);
}

UiTicker::~UiTicker() {
  delete timer_;
}
