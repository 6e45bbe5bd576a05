// The dialog framework the desktop program is written against: a dialog built
// from a template, whose window events, commands and notifications arrive as
// messages and reach the handlers of its message map in the map's order.
// Implemented on Qt Widgets; this header shows no Qt type.
//
// A CDialog owns its window from Create (or DoModal) until DestroyWindow (or
// the end of DoModal); the control objects bound to it by DDX_Control only
// name a control by its id and must not be used after the window is gone.
// Everything here runs on the program's main thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/qt/dialog_template.h"
#include "platform/qt/win_types.h"

class CDialog;
struct DialogWindow;

// One row of a message map. For WM_COMMAND a row matches the notification
// code and a control id in [firstId, lastId]; for other messages the message
// alone. The handler receives the message's two parameters.
using MessageHandler = LRESULT (*)(CDialog& dialog, WPARAM wParam, LPARAM lParam);
struct MessageMapEntry {
  UINT message = 0;
  UINT code = 0;
  UINT firstId = 0;
  UINT lastId = 0;
  MessageHandler handler = nullptr;
};

constexpr MessageMapEntry OnMessageRow(UINT message, MessageHandler handler) {
  return {message, 0, 0, 0, handler};
}
constexpr MessageMapEntry OnCommandRow(UINT code, UINT id, MessageHandler handler) {
  return {WM_COMMAND, code, id, id, handler};
}
constexpr MessageMapEntry OnCommandRangeRow(UINT code, UINT firstId, UINT lastId,
                                            MessageHandler handler) {
  return {WM_COMMAND, code, firstId, lastId, handler};
}

// Handed to DoDataExchange; binds control objects to the dialog's controls.
class CDataExchange {
 public:
  explicit CDataExchange(CDialog* dialog) : dialog_(dialog) {}
  CDialog* dialog() const { return dialog_; }

 private:
  CDialog* dialog_;
};

// A control object: names one control of a dialog by its id once bound.
class CDlgItem {
 public:
  int GetDlgCtrlID() const { return id_; }
  void EnableWindow(bool enable);
  bool IsWindowEnabled() const;

 protected:
  friend void DDX_Control(CDataExchange* exchange, int id, CDlgItem& control);
  CDialog* dialog_ = nullptr;
  int id_ = -1;
};

// Check box states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int CB_ERR = -1;

class CButton : public CDlgItem {
 public:
  void SetCheck(int state);
  int GetCheck() const;
};

class CComboBox : public CDlgItem {
 public:
  void ResetContent();
  // Adds an item at the end; returns its index.
  int AddString(const char* text);
  int SetCurSel(int index);
  int GetCurSel() const;
  int GetCount() const;
};

class CEdit : public CDlgItem {};

void DDX_Control(CDataExchange* exchange, int id, CDlgItem& control);

// The paint context of one WM_PAINT; only inside a WM_PAINT handler.
class CPaintDC {
 public:
  explicit CPaintDC(CDialog* dialog);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  // Erases the client area to the window's background.
  void EraseBackground();
  void DrawIcon(int x, int y, HICON icon);

 private:
  struct Painter;
  std::unique_ptr<Painter> painter_;
};

int GetSystemMetrics(int index);

class CDialog {
 public:
  // templ must outlive the dialog. parent may be null.
  explicit CDialog(const DialogTemplate& templ, CDialog* parent = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Creates the window, runs OnInitDialog, shows it and handles messages until
  // EndDialog; then destroys the window (WM_DESTROY first) and returns the
  // result given to EndDialog.
  intptr_t DoModal();
  // Creates the window, runs OnInitDialog and shows it, then returns (the
  // program's event loop delivers its messages). False when it exists.
  bool Create();
  // Sends WM_DESTROY, stops the window's timers and destroys the window.
  void DestroyWindow();
  // Ends the dialog with result: ends DoModal, or destroys a created window.
  void EndDialog(int result);
  bool HasWindow() const { return window_ != nullptr; }
  int Result() const { return result_; }

  // Runs the message through the message map (the dialog's rows, then the
  // base rows: IDOK to OnOK, IDCANCEL to OnCancel, other commands to the
  // application), else its default handling.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Control text by id. GetDlgItemText copies at most bufferSize - 1 bytes
  // and a zero byte; returns the bytes copied (0 for an unknown id).
  int GetDlgItemText(int id, char* buffer, int bufferSize) const;
  void SetDlgItemText(int id, const char* text);
  void EnableDlgItem(int id, bool enable);
  bool IsDlgItemEnabled(int id) const;

  // The window.
  void ShowWindow(int command);
  bool IsWindowVisible() const;
  bool IsIconic() const;
  void SetForegroundWindow();
  void GetClientRect(RECT* rect) const;
  void SetIcon(HICON icon, bool bigIcon);
  void SetWindowText(const char* text);
  std::string GetWindowText() const;

  // Window timers: WM_TIMER with the id every elapseMs until KillTimer.
  // Setting an id that runs restarts it.
  void SetTimer(UINT id, UINT elapseMs);
  void KillTimer(UINT id);
  bool HasTimer(UINT id) const;

  // A message box owned by the dialog; caption null means the application's
  // name.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

  DialogWindow* window() const { return window_; }

 protected:
  virtual std::span<const MessageMapEntry> GetMessageMap() const { return {}; }
  // Base: binds the control objects (DoDataExchange). Returns TRUE to have the
  // focus put on the first tab stop.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange*) {}
  // Base: end the dialog with IDOK and IDCANCEL.
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // The default handling of the message being dispatched.
  LRESULT Default();

 private:
  friend struct DialogWindow;
  bool CreateWindowFromTemplate();
  void FocusFirstTabStop();
  LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);

  const DialogTemplate& template_;
  CDialog* parent_;
  DialogWindow* window_ = nullptr;
  int result_ = 0;
  bool modalRunning_ = false;
  struct Current {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  Current current_{0, 0, 0};
};
