/*
 * Carries out dialogs on top of a DialogWindow obtained from the Desktop. Create makes the window,
 * connects the message map, runs OnInitDialog and shows the result; DoModal adds an event loop and
 * destroys the window afterwards. Events reach the bound handlers directly or through OnCommand
 * and SendSysCommand, which supply the defaults. Control objects and most window calls look up
 * window_ at each use, so they do nothing or return a fallback while it is null.
 */
#include "platform/dialog.h"

#include <algorithm>
#include <cstring>

#include "platform/win_app.h"

// Control objects.

void DDX_Control(CDataExchange* exchange, int id, CDlgItem& control) {
  control.dialog_ = exchange->dialog();
  control.id_ = id;
}

// Looks the window up through the dialog on each call, so a bound control follows the dialog when
// its window is destroyed and created again. Null before DDX_Control has run.
DialogWindow* CDlgItem::window() const {
  return dialog_ ? dialog_->window() : nullptr;
}

void CDlgItem::EnableWindow(bool enable) {
  if (DialogWindow* w = window()) w->EnableItem(id_, enable);
}

bool CDlgItem::IsWindowEnabled() const {
  DialogWindow* w = window();
  return w && w->IsItemEnabled(id_);
}

void CButton::SetCheck(int state) {
  if (DialogWindow* w = window()) w->SetChecked(id_, state == BST_CHECKED);
}

int CButton::GetCheck() const {
  DialogWindow* w = window();
  // The conditional covers the whole && expression, so a missing window reads as BST_UNCHECKED.
  return w && w->IsChecked(id_) ? BST_CHECKED : BST_UNCHECKED;
}

void CComboBox::ResetContent() {
  if (DialogWindow* w = window()) w->ClearList(id_);
}

void CComboBox::AddString(const char* text) {
  if (DialogWindow* w = window()) w->AddListItem(id_, text);
}

void CComboBox::SetCurSel(int index) {
  if (DialogWindow* w = window()) w->SetSelection(id_, index);
}

int CComboBox::GetCurSel() const {
  DialogWindow* w = window();
  return w ? w->Selection(id_) : -1;
}

// Painting.

CPaintDC::CPaintDC(CDialog* dialog) : window_(dialog ? dialog->window() : nullptr) {}

void CPaintDC::EraseBackground() {
  if (window_) window_->EraseBackground();
}

void CPaintDC::DrawIcon(int x, int y, HICON icon) {
  if (window_) window_->DrawIcon(x, y, icon);
}

int GetSystemMetrics(int index) {
  return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}

// The dialog.

CDialog::CDialog(Desktop& desktop, const DialogTemplate& templ, CDialog* parent)
    : desktop_(desktop), template_(templ), parent_(parent) {}

// The map's destroy handler is not run here: the derived object it would call into is already
// gone.
CDialog::~CDialog() {
  // A derived dialog destroys its window itself, while its handlers are
  // still there to run; this is the last resort.
  window_.reset();
}

bool CDialog::CreateWindowFromTemplate() {
  // A second Create leaves the existing window alone; DoModal reports that case as -1.
  if (window_) return false;
  // The parent's window is read at this moment, so a parent without one gives a window with no
  // owner.
  window_ = desktop_.CreateDialogWindow(template_, parent_ ? parent_->window() : nullptr);
  ConnectMessageMap();
  return true;
}

// Each control's notification goes straight to its row's handler; a push
// button without a row sends its command (OK and Cancel end the dialog).
void CDialog::ConnectMessageMap() {
  // The map is kept after the window goes, so OnCommand and SendTrayNotify can still find their
  // rows.
  map_ = GetMessageMap();
  for (const MessageMap::Command& command : map_.commands) {
    window_->Connect(command.id,
                     command.notification == Notification::CBN_SELCHANGE ? ControlEvent::kSelChanged
                                                                         : ControlEvent::kClicked,
                     command.handler);
  }
  for (const ControlTemplate& c : template_.controls) {
    if (c.kind != ControlKind::kPushButton) continue;
    const bool hasRow =
        std::any_of(map_.commands.begin(), map_.commands.end(), [&](const auto& command) {
          return command.id == c.id && command.notification == Notification::BN_CLICKED;
        });
    // The id is copied into the handler, which runs long after the loop variable c has gone.
    if (!hasRow)
      window_->Connect(c.id, ControlEvent::kClicked, [this, id = c.id] { OnCommand(id); });
  }
  // Size, timer and paint stay empty when the map has no such row. System commands and commands go
  // through member functions instead, so that their defaults apply.
  WindowEvents events;
  events.sysCommand = [this](UINT id) { SendSysCommand(id); };
  events.size = map_.size;
  events.timer = map_.timer;
  events.paint = map_.paint;
  events.command = [this](int id) { OnCommand(id); };
  window_->SetEvents(std::move(events));
}

BOOL CDialog::OnInitDialog() {
  CDataExchange exchange(this);
  DoDataExchange(&exchange);
  return TRUE;
}

bool CDialog::Create() {
  if (!CreateWindowFromTemplate()) return false;
  const BOOL focusFirst = OnInitDialog();
  // modalRunning_ is still false here, so an EndDialog call inside OnInitDialog destroys the
  // window at once. Create still returns true, and DoModal then returns the stored result without
  // entering the loop.
  if (!window_) return true;  // OnInitDialog ended the dialog
  window_->Show(true);
  if (focusFirst) window_->FocusFirstTabStop();
  return true;
}

intptr_t CDialog::DoModal() {
  if (!Create()) return -1;
  if (!window_) return result_;
  // Must be set before the loop starts: it makes EndDialog stop the loop rather than destroy the
  // window under the handler that called it.
  modalRunning_ = true;
  window_->RunModalLoop();
  modalRunning_ = false;
  DestroyWindow();
  return result_;
}

void CDialog::EndDialog(int result) {
  result_ = result;
  if (modalRunning_) {
    if (window_) {
      window_->Show(false);
      window_->EndModalLoop();
    }
    return;
  }
  DestroyWindow();
}

void CDialog::DestroyWindow() {
  if (!window_) return;
  // Runs while window_ is still set, so the handler can still read controls and stop timers.
  if (map_.destroy) map_.destroy();
  // window_ becomes null before the window is hidden and destroyed, so a call arriving during that
  // time finds no window and a nested DestroyWindow returns at once.
  std::unique_ptr<DialogWindow> window = std::move(window_);
  window->Show(false);
}

void CDialog::OnCommand(int id) {
  // Rows come first, so a BN_CLICKED row for IDOK or IDCANCEL replaces the call to OnOK or
  // OnCancel. The first matching row wins.
  for (const MessageMap::Command& command : map_.commands) {
    if (command.id == id && command.notification == Notification::BN_CLICKED) {
      command.handler();
      return;
    }
  }
  if (id == IDOK) {
    OnOK();
  } else if (id == IDCANCEL) {
    OnCancel();
  } else if (CWinApp* app = AfxGetApp()) {
    app->OnCommand(static_cast<UINT>(id));
  }
}

LRESULT CDialog::SendTrayNotify(UINT iconId, UINT mouseMessage) {
  return map_.trayNotify ? map_.trayNotify(iconId, mouseMessage) : 0;
}

void CDialog::SendSysCommand(UINT id) {
  if (map_.sysCommand) {
    map_.sysCommand(id);
  } else {
    DefaultSysCommand(id);
  }
}

void CDialog::DefaultSysCommand(UINT id) {
  if (!window_) return;
  // The low four bits are not part of the command: 0xF063 is handled as 0xF060.
  switch (id & 0xFFF0) {
    case SC_MINIMIZE:
      window_->Minimize();
      break;
    case SC_RESTORE:
      window_->Restore();
      break;
    case SC_CLOSE:
      // Goes through OnCommand, so closing the window takes the same path as the Cancel button,
      // including a row or an overridden OnCancel.
      OnCommand(IDCANCEL);
      break;
  }
}

int CDialog::GetDlgItemText(int id, char* buffer, int bufferSize) const {
  // With no room even for the zero byte, the buffer is left untouched.
  if (bufferSize <= 0) return 0;
  const std::string text = window_ ? window_->ItemText(id) : std::string();
  // One byte is reserved for the terminator: 7 bytes of text with bufferSize 5 copies 4, puts the
  // zero at buffer[4] and returns 4.
  const int n = std::min<int>(static_cast<int>(text.size()), bufferSize - 1);
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

void CDialog::SetDlgItemText(int id, const char* text) {
  if (window_) window_->SetItemText(id, text);
}

bool CDialog::IsDlgItemEnabled(int id) const {
  return window_ && window_->IsItemEnabled(id);
}

void CDialog::ShowWindow(int command) {
  if (window_) window_->Show(command != SW_HIDE);
}

bool CDialog::IsIconic() const {
  return window_ && window_->IsMinimized();
}

void CDialog::SetForegroundWindow() {
  if (window_) window_->BringToFront();
}

void CDialog::GetClientRect(RECT* rect) const {
  *rect = RECT{};
  if (!window_) return;
  const ClientSize size = window_->Client();
  rect->right = size.width;
  rect->bottom = size.height;
}

void CDialog::SetIcon(HICON icon, bool) {
  if (window_) window_->SetIcon(icon);
}

void CDialog::SetWindowText(const std::string& text) {
  if (window_) window_->SetTitle(text);
}

std::string CDialog::GetWindowText() const {
  // Without a window this is the template's caption, even if SetWindowText had changed the title
  // earlier.
  return window_ ? window_->Title() : template_.caption;
}

void CDialog::SetTimer(UINT id, UINT elapseMs) {
  if (window_) window_->SetTimer(id, elapseMs);
}

void CDialog::KillTimer(UINT id) {
  if (window_) window_->KillTimer(id);
}

bool CDialog::HasTimer(UINT id) const {
  return window_ && window_->HasTimer(id);
}

void CDialog::MessageBox(const std::string& text, const std::string& detail,
                         const std::string& caption) {
  desktop_.ShowMessageBox(window(), {text, detail, caption.empty() ? AfxGetAppName() : caption});
}
