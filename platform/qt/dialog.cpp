/*
 * Turns a dialog template into Qt widgets and carries what Qt reports back to the dialog as
 * messages. Clicks, keys, timers, paints and minimising end in SendMessage, which tries the rows
 * of the message map in order and then falls back to DefaultHandling and Default. Control objects
 * hold only a dialog and an id, and look the widget up on each call. The shared state is window_:
 * CreateWindowFromTemplate sets it and DestroyWindow clears it, so methods that may run without a
 * window test it first.
 */
#include "platform/qt/dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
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
#include <cstring>

#include "platform/qt/desktop_services.h"
#include "platform/qt/qt_internal.h"
#include "platform/qt/win_app.h"

std::function<void(CDialog&)> g_modalShownHook;
std::function<void(QMenu&)> g_popupShownHook;

QIcon ToQIcon(HICON icon) {
  return icon ? icon->icon : QIcon();
}

QWidget* WindowOf(const CDialog* dialog) {
  return dialog ? dialog->window() : nullptr;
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
  // The width of 52 letters divided by 26 is twice the average, and (n + 1) / 2 halves it with
  // rounding: 390 pixels give 15, then 8 for an average of 7.5.
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return {(letters / 26 + 1) / 2, metrics.height()};
}

// Adds half the divisor to round to the nearest pixel: 50 units with a base of 7 and 4 units per
// base give (350 + 2) / 4 = 88.
int ToPixels(int units, int base, int perBase) {
  return (units * base + perBase / 2) / perBase;
}

QRect ToPixels(const BaseUnits& base, int x, int y, int cx, int cy) {
  return QRect(ToPixels(x, base.x, 4), ToPixels(y, base.y, 8), ToPixels(cx, base.x, 4),
               ToPixels(cy, base.y, 8));
}

// Builds the widget as a child of window, which then owns it, and turns user actions into
// WM_COMMAND with the control's id. Qt does not emit clicked or activated when SetCheck or
// SetCurSel changes a control, so a handler may set controls without triggering itself. Position,
// focus policy and icon are left to CreateWindowFromTemplate.
QWidget* MakeControl(DialogWindow& window, const ControlTemplate& c) {
  const QString text = QString::fromUtf8(c.text.c_str());
  CDialog& owner = window.owner;
  const UINT id = static_cast<UINT>(c.id);
  switch (c.kind) {
    case ControlKind::kLabel: {
      auto* label = new QLabel(text, &window);
      // By default QLabel guesses the format and would render text that looks like markup as rich
      // text.
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(&window);
      edit->setFrame(true);
      return edit;
    }
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, &window);
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, &window, [&owner, id] {
        owner.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      });
      if (c.style & kDefault) window.defaultButton = button;
      return button;
    }
    case ControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, &window);
      QObject::connect(box, &QCheckBox::clicked, &window, [&owner, id] {
        owner.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      });
      return box;
    }
    case ControlKind::kDropDownList: {
      auto* list = new QComboBox(&window);
      list->setEditable(false);
      QObject::connect(list, &QComboBox::activated, &window, [&owner, id](int) {
        owner.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), 0);
      });
      return list;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(text, &window);
    case ControlKind::kIcon:
      return new QLabel(&window);
  }
  return nullptr;
}

}  // namespace

// CustomizeWindowHint switches off Qt's default decorations, so only those listed appear;
// CreateWindowFromTemplate adds the minimise button when the template asks for it.
DialogWindow::DialogWindow(CDialog& dialogOwner, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      owner(dialogOwner) {}

QWidget* DialogWindow::Item(int id) const {
  auto it = items.find(id);
  return it == items.end() ? nullptr : it->second;
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // The window's close button and the window menu's Close: the dialog decides.
  event->ignore();
  // Default turns SC_CLOSE into an IDCANCEL command, so closing ends in OnCancel unless a row of
  // the map takes either message.
  owner.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  const bool minimized = windowState() & Qt::WindowMinimized;
  const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
  // Maximising or going full screen raises this event too, and is dropped here.
  if (minimized == wasMinimized) return;
  // Width goes into the low 16 bits and height into the next 16: 400 by 300 gives 400 + 300 *
  // 65536 = 19661200. The size is taken now, not when the queued call runs. Since that call is
  // queued on this window, Qt drops it if the window is destroyed first.
  const LPARAM size = static_cast<LPARAM>((width() & 0xFFFF) | ((height() & 0xFFFF) << 16));
  // Delivered once the state change is complete (Qt shows a window it
  // minimises after this event), so that the handler may hide the window.
  QMetaObject::invokeMethod(
      this,
      [this, minimized, size] {
        owner.SendMessage(WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED, size);
      },
      Qt::QueuedConnection);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // A push button with the focus is pressed; otherwise the default
      // button, or the OK command when there is none.
      if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
        button->click();
      } else if (auto* fallback = qobject_cast<QPushButton*>(defaultButton)) {
        // click() does nothing on a disabled button, so Enter then sends no command at all, not
        // even IDOK.
        fallback->click();
      } else {
        owner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      }
      return;
    }
    case Qt::Key_Escape:
      owner.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return;
    case Qt::Key_F1:
      owner.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, BN_CLICKED), 0);
      return;
    case Qt::Key_F4:
      // The window menu's keyboard shortcut for Close, where no window
      // manager takes it first.
      if (event->modifiers() & Qt::AltModifier) {
        owner.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void DialogWindow::timerEvent(QTimerEvent* event) {
  auto it = timerIds.find(event->timerId());
  if (it == timerIds.end()) return QWidget::timerEvent(event);
  owner.SendMessage(WM_TIMER, it->second, 0);
}

void DialogWindow::paintEvent(QPaintEvent*) {
  // CPaintDC and Default paint only while this is set, because Qt lets a QPainter work on a widget
  // only inside its paintEvent.
  inPaint = true;
  owner.SendMessage(WM_PAINT, 0, 0);
  inPaint = false;
}

// Control objects.

void DDX_Control(CDataExchange* exchange, int id, CDlgItem& control) {
  // Binds by id alone; whether the window holds such a control shows only when a method looks it
  // up.
  control.dialog_ = exchange->dialog();
  control.id_ = id;
}

void CDlgItem::EnableWindow(bool enable) {
  if (dialog_) dialog_->EnableDlgItem(id_, enable);
}

bool CDlgItem::IsWindowEnabled() const {
  return dialog_ && dialog_->IsDlgItemEnabled(id_);
}

namespace {

// Null for an unbound control, a dialog without a window, an unknown id or a widget of another
// class. The callers then do nothing or return CB_ERR, BST_UNCHECKED or 0.
template <class W>
W* ItemOf(const CDialog* dialog, int id) {
  if (!dialog || !dialog->window()) return nullptr;
  return qobject_cast<W*>(dialog->window()->Item(id));
}

}  // namespace

void CButton::SetCheck(int state) {
  if (auto* box = ItemOf<QAbstractButton>(dialog_, id_)) box->setChecked(state == BST_CHECKED);
}

int CButton::GetCheck() const {
  auto* box = ItemOf<QAbstractButton>(dialog_, id_);
  return box && box->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CComboBox::ResetContent() {
  if (auto* list = ItemOf<QComboBox>(dialog_, id_)) list->clear();
}

int CComboBox::AddString(const char* text) {
  auto* list = ItemOf<QComboBox>(dialog_, id_);
  if (!list) return CB_ERR;
  const QSignalBlocker quiet(list);
  list->addItem(QString::fromUtf8(text));
  // QComboBox selects the first item added to an empty list by itself; undoing that leaves the
  // list without a selection until SetCurSel or the user makes one.
  if (list->count() == 1) list->setCurrentIndex(-1);
  return list->count() - 1;
}

int CComboBox::SetCurSel(int index) {
  auto* list = ItemOf<QComboBox>(dialog_, id_);
  // A negative index passes this test: -1 clears the selection, and the call still returns CB_ERR.
  if (!list || index >= list->count()) return CB_ERR;
  list->setCurrentIndex(index);
  return index < 0 ? CB_ERR : index;
}

int CComboBox::GetCurSel() const {
  auto* list = ItemOf<QComboBox>(dialog_, id_);
  return list ? list->currentIndex() : CB_ERR;
}

int CComboBox::GetCount() const {
  auto* list = ItemOf<QComboBox>(dialog_, id_);
  return list ? list->count() : 0;
}

// Painting.

struct CPaintDC::Painter {
  explicit Painter(QWidget* widget) : painter(widget), widget(widget) {}
  QPainter painter;
  QWidget* widget;
};

CPaintDC::CPaintDC(CDialog* dialog) {
  if (dialog && dialog->window() && dialog->window()->inPaint) {
    painter_ = std::make_unique<Painter>(dialog->window());
  }
}

// Defined here because unique_ptr needs the complete Painter type to delete it, and the header
// only declares it.
CPaintDC::~CPaintDC() = default;

void CPaintDC::EraseBackground() {
  if (painter_) {
    painter_->painter.fillRect(painter_->widget->rect(), painter_->widget->palette().window());
  }
}

void CPaintDC::DrawIcon(int x, int y, HICON icon) {
  if (!painter_) return;
  const int size = GetSystemMetrics(SM_CXICON);
  painter_->painter.drawPixmap(x, y, ToQIcon(icon).pixmap(size, size));
}

int GetSystemMetrics(int index) {
  return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}

// The dialog.

CDialog::CDialog(const DialogTemplate& templ, CDialog* parent)
    : template_(templ), parent_(parent) {}

// Inside this destructor GetMessageMap resolves to the base version with no rows. A derived class
// that handles WM_DESTROY must therefore have its window destroyed before destruction gets this
// far.
CDialog::~CDialog() {
  if (window_) DestroyWindow();
}

bool CDialog::CreateWindowFromTemplate() {
  if (window_) return false;
  // Qt deletes a child widget together with its parent, so this dialog has to end before its
  // parent's window does.
  window_ = new DialogWindow(*this, WindowOf(parent_));
  if (template_.style & kMinimizeBox) {
    window_->setWindowFlag(Qt::WindowMinimizeButtonHint, true);
  }
  QFont font(QString::fromUtf8(template_.fontName.c_str()), template_.fontPointSize);
  font.setStyleHint(QFont::SansSerif);
  window_->setFont(font);
  const BaseUnits base = BaseUnitsOf(window_->font());
  window_->setWindowTitle(QString::fromUtf8(template_.caption.c_str()));
  const QRect client = ToPixels(base, 0, 0, template_.cx, template_.cy);
  window_->setFixedSize(client.size());
  // Centred over the owner, or on the screen.
  const QRect area = parent_ && parent_->window()
                         ? parent_->window()->geometry()
                         : QGuiApplication::primaryScreen()->availableGeometry();
  // On a 1920 by 1080 area at the origin the centre is (959, 539), so a 400 by 300 client area
  // puts the window at (759, 389).
  window_->move(area.center() - QPoint(client.width() / 2, client.height() / 2));
  for (const ControlTemplate& c : template_.controls) {
    QWidget* control = MakeControl(*window_, c);
    QRect place = ToPixels(base, c.x, c.y, c.cx, c.cy);
    if (c.kind == ControlKind::kDropDownList) {
      // The template's height includes the dropped part, while the widget needs only the closed
      // box: 100 pixels with a size hint of 25 become 25.
      place.setHeight(std::min(place.height(), control->sizeHint().height()));
    }
    control->setGeometry(place);
    control->setFocusPolicy((c.style & kTabStop) ? Qt::StrongFocus : Qt::NoFocus);
    if (c.kind == ControlKind::kIcon) {
      static_cast<QLabel*>(control)->setPixmap(ToQIcon(LoadedIcon(c.iconId)).pixmap(place.size()));
    }
    // Controls with id -1 stay out of the index, so Item cannot find them; of two with the same id
    // the later one wins.
    if (c.id >= 0) window_->items[c.id] = control;
  }
  return true;
}

// Follows the template because its order is the tab order. A tab stop without an id is passed
// over, as Item returns null for it.
void CDialog::FocusFirstTabStop() {
  for (const ControlTemplate& c : template_.controls) {
    if (!(c.style & kTabStop)) continue;
    QWidget* item = window_->Item(c.id);
    if (item && item->isEnabled()) {
      item->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

BOOL CDialog::OnInitDialog() {
  CDataExchange exchange(this);
  DoDataExchange(&exchange);
  return TRUE;
}

bool CDialog::Create() {
  if (!CreateWindowFromTemplate()) return false;
  // Runs before show(), so the controls are filled when they first appear. An EndDialog call in
  // here destroys the window at once, because modalRunning_ is still false.
  const BOOL focusFirst = OnInitDialog();
  if (!window_) return true;  // OnInitDialog ended the dialog
  window_->show();
  if (focusFirst) FocusFirstTabStop();
  return true;
}

// Returns -1 when the dialog already has a window. When OnInitDialog ended the dialog, its result
// is returned without starting a loop.
intptr_t CDialog::DoModal() {
  if (!Create()) return -1;
  if (!window_) return result_;
  window_->setWindowModality(parent_ ? Qt::WindowModal : Qt::NonModal);
  QEventLoop loop;
  modalRunning_ = true;
  window_->modalLoop = &loop;
  if (g_modalShownHook) {
    // Cleared before the call, so the hook runs once even if it opens another modal dialog, and it
    // may install a successor.
    auto hook = std::move(g_modalShownHook);
    g_modalShownHook = nullptr;
    hook(*this);
  }
  // The hook may already have ended the dialog. An exit() sent before exec() has no effect, so
  // entering the loop then would leave it running.
  if (modalRunning_) loop.exec();
  // A second EndDialog before the loop has unwound destroys the window itself, hence the tests of
  // window_ here and below.
  if (window_) window_->modalLoop = nullptr;
  if (window_) DestroyWindow();
  return result_;
}

// While DoModal runs, this only hides the window and stops the loop; DoModal destroys the window
// once exec() has returned. Without a modal loop the window is destroyed before this returns, so
// the caller must not use window() afterwards.
void CDialog::EndDialog(int result) {
  result_ = result;
  if (modalRunning_) {
    modalRunning_ = false;
    if (window_) {
      window_->hide();
      if (window_->modalLoop) window_->modalLoop->exit(0);
    }
    return;
  }
  if (window_) DestroyWindow();
}

void CDialog::DestroyWindow() {
  if (!window_) return;
  // Sent while window_ is still set, so a WM_DESTROY handler can still read the controls and stop
  // timers.
  SendMessage(WM_DESTROY, 0, 0);
  for (const auto& [qtId, id] : window_->timerIds) window_->killTimer(qtId);
  window_->timerIds.clear();
  DialogWindow* window = window_;
  // Cleared before the delete, so calls that reach the dialog while Qt tears the widgets down find
  // no window.
  window_ = nullptr;
  window->hide();
  delete window;
}

// The first matching row wins and later ones are not tried, so a narrow command row must stand
// before a range that includes it. A handler may destroy the window but not the dialog object,
// whose current_ is written after the handler returns.
LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages nest: SC_CLOSE sends IDCANCEL from within its own handling. Restoring the outer
  // message lets an outer handler call Default() after such a send and still get its own message.
  const Current saved = current_;
  current_ = {message, wParam, lParam};
  LRESULT result = 0;
  bool handled = false;
  for (const MessageMapEntry& row : GetMessageMap()) {
    if (row.message != message) continue;
    // A row for BN_CLICKED with ids 100 to 110 takes a click on 105, but not CBN_SELCHANGE from
    // 105 or a click on 111.
    if (message == WM_COMMAND && (row.code != HIWORD(wParam) || LOWORD(wParam) < row.firstId ||
                                  LOWORD(wParam) > row.lastId)) {
      continue;
    }
    result = row.handler(*this, wParam, lParam);
    handled = true;
    break;
  }
  if (!handled) result = DefaultHandling(message, wParam, lParam);
  current_ = saved;
  return result;
}

// Reached when no row matched. A BN_CLICKED command goes to OnOK, OnCancel or the application, if
// there is one; commands with other codes fall through to Default, which ignores them.
LRESULT CDialog::DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      return 0;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      return 0;
    }
    if (CWinApp* app = AfxGetApp()) app->OnCommand(LOWORD(wParam));
    return 0;
  }
  current_ = {message, wParam, lParam};
  return Default();
}

LRESULT CDialog::Default() {
  const UINT message = current_.message;
  if (message == WM_SYSCOMMAND && window_) {
    // Windows reserves the low four bits of this parameter for its own use, so they are masked off
    // before comparing.
    switch (current_.wParam & 0xFFF0) {
      case SC_MINIMIZE:
        window_->showMinimized();
        break;
      case SC_RESTORE:
        // Clears only the minimised flag, so a maximised window comes back maximised; show()
        // covers the case that it was hidden meanwhile.
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        window_->show();
        break;
      case SC_CLOSE:
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        break;
    }
  }
  // Qt allows one active painter per widget, so a WM_PAINT handler must let its CPaintDC go before
  // calling Default().
  if (message == WM_PAINT && window_ && window_->inPaint) {
    QPainter painter(window_);
    painter.fillRect(window_->rect(), window_->palette().window());
  }
  return 0;
}

int CDialog::GetDlgItemText(int id, char* buffer, int bufferSize) const {
  if (bufferSize <= 0) return 0;
  buffer[0] = '\0';
  QWidget* item = window_ ? window_->Item(id) : nullptr;
  if (!item) return 0;
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(item)) {
    text = edit->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(item)) {
    text = button->text();
  } else if (auto* label = qobject_cast<QLabel*>(item)) {
    text = label->text();
  } else if (auto* list = qobject_cast<QComboBox*>(item)) {
    text = list->currentText();
  }
  const QByteArray bytes = text.toUtf8();
  // Counts UTF-8 bytes and keeps one for the zero byte: "settings" in a buffer of 8 is cut to
  // "setting" and returns 7.
  const int n = std::min<int>(bytes.size(), bufferSize - 1);
  std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

// Drop-down lists and group boxes match none of the casts and stay unchanged. A null item fails
// them all too, so an unknown id is ignored.
void CDialog::SetDlgItemText(int id, const char* text) {
  QWidget* item = window_ ? window_->Item(id) : nullptr;
  const QString value = QString::fromUtf8(text);
  if (auto* edit = qobject_cast<QLineEdit*>(item)) {
    edit->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(item)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(item)) {
    label->setText(value);
  }
}

void CDialog::EnableDlgItem(int id, bool enable) {
  if (QWidget* item = window_ ? window_->Item(id) : nullptr) item->setEnabled(enable);
}

bool CDialog::IsDlgItemEnabled(int id) const {
  QWidget* item = window_ ? window_->Item(id) : nullptr;
  return item && item->isEnabled();
}

void CDialog::ShowWindow(int command) {
  if (!window_) return;
  if (command == SW_HIDE) {
    window_->hide();
  } else {
    window_->show();
  }
}

bool CDialog::IsWindowVisible() const {
  return window_ && window_->isVisible();
}

bool CDialog::IsIconic() const {
  return window_ && window_->isMinimized();
}

void CDialog::SetForegroundWindow() {
  if (!window_) return;
  window_->raise();
  window_->activateWindow();
}

void CDialog::GetClientRect(RECT* rect) const {
  *rect = RECT{};
  if (window_) {
    rect->right = window_->width();
    rect->bottom = window_->height();
  }
}

void CDialog::SetIcon(HICON icon, bool) {
  if (window_) window_->setWindowIcon(ToQIcon(icon));
}

void CDialog::SetWindowText(const char* text) {
  if (window_) window_->setWindowTitle(QString::fromUtf8(text));
}

// Before Create and after DestroyWindow this is the template's caption, not the last title set.
std::string CDialog::GetWindowText() const {
  return window_ ? window_->windowTitle().toStdString() : template_.caption;
}

void CDialog::SetTimer(UINT id, UINT elapseMs) {
  if (!window_) return;
  // Without this a second timer would run under the same id, since timerIds is keyed by Qt's id
  // and can hold several entries for one.
  KillTimer(id);
  const int qtId = window_->startTimer(static_cast<int>(elapseMs), Qt::CoarseTimer);
  if (qtId) window_->timerIds[qtId] = id;
}

void CDialog::KillTimer(UINT id) {
  if (!window_) return;
  for (auto it = window_->timerIds.begin(); it != window_->timerIds.end();) {
    if (it->second == id) {
      window_->killTimer(it->first);
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
      it = window_->timerIds.erase(it);
    } else {
      ++it;
    }
  }
}

bool CDialog::HasTimer(UINT id) const {
  if (!window_) return false;
  return std::any_of(window_->timerIds.begin(), window_->timerIds.end(),
                     [id](const auto& entry) { return entry.second == id; });
}

int CDialog::MessageBox(const char* text, const char* caption, UINT type) {
  return Desktop().ShowMessageBox(this, text, caption ? caption : AfxGetAppName(), type);
}
