// The dialog framework the desktop program is written against: a dialog built
// from a template, whose message map connects each control's notification and
// each window event straight to a handler of the dialog, and the control
// objects that DoDataExchange binds to controls by id. Plain C++: the window
// comes from the Desktop (platform/desktop.h) the dialog is made with.
//
// A CDialog owns its window from Create (or DoModal) until DestroyWindow (or
// the end of DoModal). Control objects only name a control by its id; they do
// nothing while the dialog has no window. Everything here runs on the
// windows' thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "platform/desktop.h"
#include "platform/dialog_template.h"
#include "platform/dialog_window.h"
#include "platform/win_types.h"

class CDialog;

// The messages and notifications a message map row answers, named as the
// platform names them.
enum class Notification {
  BN_CLICKED,        // a push button, check box or command (menu item, key) with the row's id
  CBN_SELCHANGE,     // an item picked in the row's drop-down list
  WM_SYSCOMMAND,     // a system command: void (UINT id)
  WM_PAINT,          // void ()
  WM_QUERYDRAGICON,  // HICON ()
  WM_TRAYNOTIFY,     // the notification-area icon: LRESULT (UINT iconId, UINT mouseMessage)
  WM_SIZE,           // void (UINT type, int cx, int cy)
  WM_DESTROY,        // void ()
  WM_TIMER,          // void (UINT id)
};

// One row of the message map of dialog class D: (control, notification,
// handler). Rows of window messages name no control (0). The handler's type
// must be the one its notification takes; a row that does not fit does not
// compile.
template <class D>
struct MessageMapEntry {
  using Handler = std::variant<void (D::*)(), void (D::*)(UINT), void (D::*)(UINT, int, int),
                               LRESULT (D::*)(UINT, UINT), HICON (D::*)()>;

  template <class H>
  consteval MessageMapEntry(int controlId, Notification what, H memberHandler)
      : control(controlId), notification(what), handler(memberHandler) {
    if (handler.index() != HandlerIndexOf(what)) throw "the handler does not fit the notification";
  }

  static constexpr size_t HandlerIndexOf(Notification what) {
    switch (what) {
      case Notification::WM_SYSCOMMAND:
      case Notification::WM_TIMER:
        return 1;
      case Notification::WM_SIZE:
        return 2;
      case Notification::WM_TRAYNOTIFY:
        return 3;
      case Notification::WM_QUERYDRAGICON:
        return 4;
      default:
        return 0;
    }
  }

  int control;
  Notification notification;
  Handler handler;
};

// A message map with its handlers bound to one dialog object.
struct MessageMap {
  struct Command {
    int id;
    Notification notification;  // BN_CLICKED or CBN_SELCHANGE
    std::function<void()> handler;
  };
  std::vector<Command> commands;
  std::function<void(UINT)> sysCommand;
  std::function<void()> paint;
  std::function<HICON()> queryDragIcon;
  std::function<LRESULT(UINT, UINT)> trayNotify;
  std::function<void(UINT, int, int)> size;
  std::function<void()> destroy;
  std::function<void(UINT)> timer;
};

template <class D>
MessageMap BindMessageMap(D& dialog, std::span<const MessageMapEntry<D>> rows);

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
  DialogWindow* window() const;
  CDialog* dialog_ = nullptr;
  int id_ = -1;
};

// Check box states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

class CButton : public CDlgItem {
 public:
  void SetCheck(int state);
  int GetCheck() const;
};

class CComboBox : public CDlgItem {
 public:
  void ResetContent();
  void AddString(const char* text);
  void SetCurSel(int index);
  int GetCurSel() const;  // -1 with no selection
};

class CEdit : public CDlgItem {};

void DDX_Control(CDataExchange* exchange, int id, CDlgItem& control);

// The paint context of one paint event; draws only inside it.
class CPaintDC {
 public:
  explicit CPaintDC(CDialog* dialog);
  // Erases the client area to the window's background.
  void EraseBackground();
  void DrawIcon(int x, int y, HICON icon);

 private:
  DialogWindow* window_;
};

// The icon size the system draws (SM_CXICON, SM_CYICON): 32.
int GetSystemMetrics(int index);

class CDialog {
 public:
  // templ must outlive the dialog; parent may be null.
  CDialog(Desktop& desktop, const DialogTemplate& templ, CDialog* parent = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Creates the window, connects the message map, runs OnInitDialog, shows
  // the window and runs its events until EndDialog; then destroys the window
  // (OnDestroy first) and returns the result given to EndDialog.
  intptr_t DoModal();
  // The same up to showing the window, then returns; false when it exists.
  bool Create();
  // Runs the map's WM_DESTROY row, then destroys the window.
  void DestroyWindow();
  // Ends the dialog with result: ends DoModal, or destroys a created window.
  void EndDialog(int result);
  bool HasWindow() const { return window_ != nullptr; }
  int Result() const { return result_; }

  // A command by id, as a menu item or a key sends it: the map's BN_CLICKED
  // row of that id, else IDOK to OnOK and IDCANCEL to OnCancel, else the
  // application's command handling (ID_HELP).
  void OnCommand(int id);
  // A message of the notification-area icon, through the map's WM_TRAYNOTIFY
  // row; 0 when the map has none.
  LRESULT SendTrayNotify(UINT iconId, UINT mouseMessage);
  // A system command through the map's WM_SYSCOMMAND row, else the default.
  void SendSysCommand(UINT id);

  // Control text by id. GetDlgItemText copies at most bufferSize - 1 bytes
  // and a zero byte; returns the bytes copied.
  int GetDlgItemText(int id, char* buffer, int bufferSize) const;
  void SetDlgItemText(int id, const char* text);
  bool IsDlgItemEnabled(int id) const;

  // The window.
  void ShowWindow(int command);
  bool IsIconic() const;
  void SetForegroundWindow();
  void GetClientRect(RECT* rect) const;
  void SetIcon(HICON icon, bool bigIcon);
  void SetWindowText(const std::string& text);
  std::string GetWindowText() const;
  void SetTimer(UINT id, UINT elapseMs);
  void KillTimer(UINT id);
  bool HasTimer(UINT id) const;
  // A message box owned by the dialog; an empty caption is the application's
  // name.
  void MessageBox(const std::string& text, const std::string& detail = "",
                  const std::string& caption = "");

  DialogWindow* window() const { return window_.get(); }
  Desktop& desktop() const { return desktop_; }

 protected:
  // The dialog's rows bound to this object (BindMessageMap); base: none.
  virtual MessageMap GetMessageMap() { return {}; }
  // Base: binds the control objects (DoDataExchange). Returns TRUE to have the
  // focus put on the first tab stop.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange*) {}
  // Base: end the dialog with IDOK and IDCANCEL.
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // The default handling of a system command: minimise, restore, and Close
  // as the Cancel command.
  void DefaultSysCommand(UINT id);

 private:
  bool CreateWindowFromTemplate();
  void ConnectMessageMap();

  Desktop& desktop_;
  const DialogTemplate& template_;
  CDialog* parent_;
  std::unique_ptr<DialogWindow> window_;
  MessageMap map_;
  int result_ = 0;
  bool modalRunning_ = false;
};

template <class D>
MessageMap BindMessageMap(D& dialog, std::span<const MessageMapEntry<D>> rows) {
  MessageMap map;
  for (const MessageMapEntry<D>& row : rows) {
    std::visit(
        [&](auto member) {
          using Member = decltype(member);
          if constexpr (std::is_same_v<Member, void (D::*)()>) {
            auto call = [&dialog, member] { (dialog.*member)(); };
            switch (row.notification) {
              case Notification::WM_PAINT:
                map.paint = call;
                break;
              case Notification::WM_DESTROY:
                map.destroy = call;
                break;
              default:
                map.commands.push_back({row.control, row.notification, call});
                break;
            }
          } else if constexpr (std::is_same_v<Member, void (D::*)(UINT)>) {
            auto call = [&dialog, member](UINT id) { (dialog.*member)(id); };
            if (row.notification == Notification::WM_TIMER) {
              map.timer = call;
            } else {
              map.sysCommand = call;
            }
          } else if constexpr (std::is_same_v<Member, void (D::*)(UINT, int, int)>) {
            map.size = [&dialog, member](UINT type, int cx, int cy) {
              (dialog.*member)(type, cx, cy);
            };
          } else if constexpr (std::is_same_v<Member, LRESULT (D::*)(UINT, UINT)>) {
            map.trayNotify = [&dialog, member](UINT id, UINT mouse) {
              return (dialog.*member)(id, mouse);
            };
          } else {
            map.queryDragIcon = [&dialog, member] { return (dialog.*member)(); };
          }
        },
        row.handler);
  }
  return map;
}
