#include "platform/qt/qt_dialog_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <algorithm>

#include "platform/qt/qt_internal.h"

// A null handle gives an empty icon, whose pixmaps are null and draw nothing.
QIcon QIconOf(HICON icon) {
  QIcon images;
  if (icon) {
    for (const std::string& path : icon->imagePaths) images.addFile(QString::fromStdString(path));
  }
  return images;
}

namespace {

// Dialog base units of a font: the average width of the Latin letters and the
// line height, in pixels.
struct BaseUnits {
  int x;
  int y;
};

BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The string holds 52 letters, so dividing by 26 gives twice the average, and adding 1 before
  // halving rounds it. A width of 364 gives 14, then 15 / 2 = 7.
  return {(letters / 26 + 1) / 2, metrics.height()};
}

// Adding half the divisor rounds to nearest for lengths that are not negative: 50 units at base 7
// per 4 are (350 + 2) / 4 = 88.
int ToPixels(int units, int base, int perBase) {
  return (units * base + perBase / 2) / perBase;
}

// Horizontal units are quarters of the base width, vertical ones eighths of the base height.
QRect ToPixels(const BaseUnits& base, int x, int y, int cx, int cy) {
  return QRect(ToPixels(x, base.x, 4), ToPixels(y, base.y, 8), ToPixels(cx, base.x, 4),
               ToPixels(cy, base.y, 8));
}

// Gives null for a null widget as well as for one of another class, so callers can pass Item's
// result unchecked.
template <class W>
W* As(QWidget* widget) {
  return qobject_cast<W*>(widget);
}

std::function<void(QtDialogWindow&)> g_modalShownHook;

int KeyOf(AcceleratorKey key) {
  switch (key) {
    case AcceleratorKey::kF1:
      return Qt::Key_F1;
    case AcceleratorKey::kF2:
      return Qt::Key_F2;
    case AcceleratorKey::kF5:
    case AcceleratorKey::kShiftF5:
      return Qt::Key_F5;
    case AcceleratorKey::kCtrlS:
      return Qt::Key_S;
  }
  return 0;
}

Qt::KeyboardModifiers ModifiersOf(AcceleratorKey key) {
  switch (key) {
    case AcceleratorKey::kShiftF5:
      return Qt::ShiftModifier;
    case AcceleratorKey::kCtrlS:
      return Qt::ControlModifier;
    default:
      return Qt::NoModifier;
  }
}

}  // namespace

// The hook serves one modal loop, of whichever window starts one next; setting another replaces a
// hook that has not run.
void SetModalShownHook(std::function<void(QtDialogWindow&)> hook) {
  g_modalShownHook = std::move(hook);
}

// The template is kept by reference and read again for focus and accelerators, so it must outlive
// the window. The owner does not become the Qt parent and so does not delete this window; it only
// decides position and modality.
QtDialogWindow::QtDialogWindow(const DialogTemplate& templ, QtDialogWindow* owner)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      template_(templ) {
  setWindowFlag(Qt::WindowMinimizeButtonHint, (templ.style & kMinimizeBox) != 0);
  QFont font(QString::fromStdString(templ.fontName), templ.fontPointSize);
  font.setStyleHint(QFont::SansSerif);
  // Must come before BuildControls, which measures this font to scale the whole layout.
  setFont(font);
  setWindowTitle(QString::fromStdString(templ.caption));
  BuildControls();
  // Centred over the owner, or on the screen.
  const QRect area = owner ? owner->frameGeometry() : screen()->availableGeometry();
  // Needs the size that BuildControls has just fixed.
  move(area.center() - QPoint(width() / 2, height() / 2));
  if (owner) setWindowModality(Qt::ApplicationModal);
}

QtDialogWindow::~QtDialogWindow() {
  if (modalLoop_) modalLoop_->exit(0);
}

void QtDialogWindow::BuildControls() {
  const BaseUnits base = BaseUnitsOf(font());
  setFixedSize(ToPixels(base, 0, 0, template_.cx, template_.cy).size());
  for (const ControlTemplate& c : template_.controls) {
    QWidget* control = MakeControl(c);
    QRect place = ToPixels(base, c.x, c.y, c.cx, c.cy);
    // With a template height of 100 pixels and a size hint of 24, the closed list gets 24.
    if (c.kind == ControlKind::kDropDownList) {
      // The template's height includes the dropped-down part.
      place.setHeight(std::min(place.height(), control->sizeHint().height()));
    } else if (c.kind == ControlKind::kGroupBox) {
      // The template's frame line runs through the middle of the title; Qt
      // draws the title above the line, which would run through the first
      // row of controls.
      place.setTop(place.top() - fontMetrics().height() / 2);
    }
    control->setGeometry(place);
    // Without the tab-stop style a control takes no focus at all, not even by a click.
    control->setFocusPolicy((c.style & kTabStop) ? Qt::StrongFocus : Qt::NoFocus);
    if (c.kind == ControlKind::kIcon) {
      As<QLabel>(control)->setPixmap(QIconOf(c.icon).pixmap(place.size()));
    }
    // Controls with a negative id stay on the window but cannot be reached by id. Of two with the
    // same id, the later one is found.
    if (c.id >= 0) items_[c.id] = control;
  }
}

// Each control is made a child of the window, which therefore deletes it; the caller gives it its
// place.
QWidget* QtDialogWindow::MakeControl(const ControlTemplate& c) {
  const QString text = QString::fromStdString(c.text);
  switch (c.kind) {
    case ControlKind::kLabel: {
      auto* label = new QLabel(text, this);
      // Keeps text that looks like markup from being rendered as rich text.
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case ControlKind::kEdit:
      return new QLineEdit(this);
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, this);
      // Leaves the Enter key to keyPressEvent, which picks the button itself.
      button->setAutoDefault(false);
      if (c.style & kDefault) defaultButton_ = button;
      return button;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox(text, this);
    case ControlKind::kDropDownList:
      return new QComboBox(this);
    case ControlKind::kGroupBox: {
      // The frame behind the controls it groups, never over them.
      auto* group = new QGroupBox(text, this);
      group->lower();
      return group;
    }
    case ControlKind::kIcon:
      return new QLabel(this);
  }
  return nullptr;
}

QWidget* QtDialogWindow::Item(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

// Compares widgets, so a focused control without an id also gives -1.
int QtDialogWindow::FocusedItem() const {
  QWidget* focus = focusWidget();
  for (const auto& [id, widget] : items_) {
    if (widget == focus) return id;
  }
  return -1;
}

// Controls.

std::string QtDialogWindow::ItemText(int id) const {
  // The button case covers push buttons and check boxes alike. An unknown id, or a kind not tried
  // here, gives an empty string.
  QWidget* item = Item(id);
  QString text;
  if (auto* edit = As<QLineEdit>(item)) {
    text = edit->text();
  } else if (auto* button = As<QAbstractButton>(item)) {
    text = button->text();
  } else if (auto* label = As<QLabel>(item)) {
    text = label->text();
  } else if (auto* list = As<QComboBox>(item)) {
    text = list->currentText();
  }
  return text.toStdString();
}

void QtDialogWindow::SetItemText(int id, const std::string& text) {
  QWidget* item = Item(id);
  const QString value = QString::fromStdString(text);
  if (auto* edit = As<QLineEdit>(item)) {
    edit->setText(value);
  } else if (auto* button = As<QAbstractButton>(item)) {
    button->setText(value);
  } else if (auto* label = As<QLabel>(item)) {
    label->setText(value);
  }
}

bool QtDialogWindow::IsChecked(int id) const {
  auto* box = As<QAbstractButton>(Item(id));
  return box && box->isChecked();
}

void QtDialogWindow::SetChecked(int id, bool checked) {
  if (auto* box = As<QAbstractButton>(Item(id))) box->setChecked(checked);
}

void QtDialogWindow::ClearList(int id) {
  if (auto* list = As<QComboBox>(Item(id))) list->clear();
}

void QtDialogWindow::AddListItem(int id, const std::string& text) {
  auto* list = As<QComboBox>(Item(id));
  if (!list) return;
  const QSignalBlocker quiet(list);
  list->addItem(QString::fromStdString(text));
  // Qt selects the first item added to an empty list, so only that addition has to be undone;
  // later ones leave the selection alone.
  if (list->count() == 1) list->setCurrentIndex(-1);  // adding selects nothing
}

int QtDialogWindow::Selection(int id) const {
  auto* list = As<QComboBox>(Item(id));
  return list ? list->currentIndex() : -1;
}

// A negative index clears the selection and one past the end is ignored. Handlers set through
// Connect are not called, since activated is sent only for the user's choice.
void QtDialogWindow::SetSelection(int id, int index) {
  auto* list = As<QComboBox>(Item(id));
  if (list && index < list->count()) list->setCurrentIndex(index);
}

void QtDialogWindow::EnableItem(int id, bool enable) {
  if (QWidget* item = Item(id)) item->setEnabled(enable);
}

bool QtDialogWindow::IsItemEnabled(int id) const {
  QWidget* item = Item(id);
  return item && item->isEnabled();
}

// Each pair of id and event holds one handler: a new one replaces the old, which is disconnected
// even if the control does not suit the event. Disconnecting a fresh, empty connection does
// nothing.
void QtDialogWindow::Connect(int id, ControlEvent event, std::function<void()> handler) {
  QWidget* item = Item(id);
  auto& connection = connections_[{id, event}];
  QObject::disconnect(connection);
  if (event == ControlEvent::kClicked) {
    if (auto* button = As<QAbstractButton>(item)) {
      connection = QObject::connect(button, &QAbstractButton::clicked, this, std::move(handler));
    }
  } else if (auto* list = As<QComboBox>(item)) {
    connection = QObject::connect(list, &QComboBox::activated, this, std::move(handler));
  }
}

void QtDialogWindow::SetEvents(WindowEvents events) {
  events_ = std::move(events);
}

// The window.

void QtDialogWindow::Show(bool show) {
  if (!show) {
    // Only a visible window records its place, so hiding twice keeps the first position.
    if (isVisible()) hiddenAt_ = pos();
    hide();
    return;
  }
  // Back where it was: a window manager may otherwise place it anew.
  if (hiddenAt_) move(*hiddenAt_);
  // Forgotten once used, so that Show(true) on a window already visible does not move it.
  hiddenAt_.reset();
  QWidget::show();
}

bool QtDialogWindow::IsShown() const {
  return isVisible();
}

bool QtDialogWindow::IsMinimized() const {
  return isMinimized();
}

void QtDialogWindow::Minimize() {
  showMinimized();
}

void QtDialogWindow::Restore() {
  // Clears only the minimised flag; a maximised state, for instance, would survive.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  QWidget::show();
}

void QtDialogWindow::BringToFront() {
  raise();
  activateWindow();
}

void QtDialogWindow::SetTitle(const std::string& title) {
  setWindowTitle(QString::fromStdString(title));
}

std::string QtDialogWindow::Title() const {
  return windowTitle().toStdString();
}

void QtDialogWindow::SetIcon(HICON icon) {
  setWindowIcon(QIconOf(icon));
}

// Goes in template order and passes over disabled controls; if none qualifies the focus stays
// where it is.
void QtDialogWindow::FocusFirstTabStop() {
  for (const ControlTemplate& c : template_.controls) {
    if (!(c.style & kTabStop)) continue;
    QWidget* item = Item(c.id);
    if (item && item->isEnabled()) {
      item->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void QtDialogWindow::SetTimer(UINT id, UINT periodMs) {
  // Setting a running id again restarts it with the new period instead of adding a second timer.
  KillTimer(id);
  const int qtId = startTimer(static_cast<int>(periodMs), Qt::CoarseTimer);
  // Qt returns 0 when it cannot start a timer; nothing is stored then and HasTimer stays false.
  if (qtId) timers_[qtId] = id;
}

void QtDialogWindow::KillTimer(UINT id) {
  // The map is keyed by Qt's id, so the dialog's id has to be searched for among the values.
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->second == id) {
      killTimer(it->first);
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool QtDialogWindow::HasTimer(UINT id) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [id](const auto& timer) { return timer.second == id; });
}

ClientSize QtDialogWindow::Client() const {
  return {width(), height()};
}

void QtDialogWindow::EraseBackground() {
  // painter_ is set only during paintEvent; outside it this and DrawIcon do nothing.
  if (painter_) painter_->fillRect(rect(), palette().window());
}

void QtDialogWindow::DrawIcon(int x, int y, HICON icon) {
  if (!painter_) return;
  const int size = 32;
  painter_->drawPixmap(x, y, QIconOf(icon).pixmap(size, size));
}

void QtDialogWindow::RunModalLoop() {
  QEventLoop loop;
  modalLoop_ = &loop;
  bool ended = false;
  if (g_modalShownHook) {
    // The hook is taken out before it runs, so it can set another for a nested dialog without that
    // one being lost.
    std::exchange(g_modalShownHook, nullptr)(*this);
    // A quit asked for before exec has no effect on it, so a hook that has already closed the
    // dialog is recognised by the hidden window, and the loop is not entered.
    ended = !isVisible();
  }
  if (!ended) loop.exec();
  modalLoop_ = nullptr;
}

void QtDialogWindow::EndModalLoop() {
  if (modalLoop_) modalLoop_->exit(0);
}

// Qt's events, as the dialog's.

// The close button and the window manager's Close: the dialog decides, once
// the event is over, since ending the dialog may destroy this window.
void QtDialogWindow::RequestClose() {
  // Having this window as context drops the queued call if the window is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (events_.sysCommand) events_.sysCommand(SC_CLOSE);
      },
      Qt::QueuedConnection);
}

void QtDialogWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps Qt from closing the window by itself.
  event->ignore();
  RequestClose();
}

void QtDialogWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !events_.size) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  const bool minimized = windowState() & Qt::WindowMinimized;
  // Other state changes, such as maximising, arrive here too; only a flip of the minimised flag is
  // passed on.
  if (minimized == bool(change->oldState() & Qt::WindowMinimized)) return;
  // Told once the change is complete (Qt shows a window it minimises after
  // this event), so that the handler may hide the window.
  QMetaObject::invokeMethod(
      this,
      [this, minimized] {
        // Checked again because SetEvents may have replaced the callbacks while the call was
        // queued.
        if (events_.size)
          events_.size(minimized ? SIZE_MINIMIZED : SIZE_RESTORED, width(), height());
      },
      Qt::QueuedConnection);
}

void QtDialogWindow::keyPressEvent(QKeyEvent* event) {
  auto command = [this](int id) {
    if (events_.command) events_.command(id);
  };
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A push button with the focus is pressed; otherwise the default
      // button, or the OK command when there is none.
      if (auto* button = As<QPushButton>(focusWidget())) {
        button->click();
      } else if (auto* fallback = As<QPushButton>(defaultButton_)) {
        fallback->click();
      } else {
        command(IDOK);
      }
      return;
    case Qt::Key_Escape:
      command(IDCANCEL);
      return;
    case Qt::Key_F4:
      // The keyboard shortcut for Close, where no window manager takes it.
      if (event->modifiers() & Qt::AltModifier) {
        RequestClose();
        return;
      }
      break;
    default:
      break;
  }
  if (TriggerAccelerator(*event)) return;
  QWidget::keyPressEvent(event);
}

bool QtDialogWindow::TriggerAccelerator(const QKeyEvent& event) {
  // The keypad's flag is no modifier a user chooses.
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  for (const Accelerator& accelerator : template_.accelerators) {
    if (event.key() == KeyOf(accelerator.key) && modifiers == ModifiersOf(accelerator.key)) {
      if (events_.command) events_.command(accelerator.command);
      return true;
    }
  }
  return false;
}

void QtDialogWindow::timerEvent(QTimerEvent* event) {
  auto it = timers_.find(event->timerId());
  // Timers that SetTimer did not start belong to Qt's own handling.
  if (it == timers_.end()) return QWidget::timerEvent(event);
  if (events_.timer) events_.timer(it->second);
}

void QtDialogWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Lends the local painter to EraseBackground and DrawIcon while the callback runs.
  painter_ = &painter;
  if (events_.paint) {
    events_.paint();
  } else {
    EraseBackground();
  }
  painter_ = nullptr;
}
