// The counter's one window: the contest settings, the reload scheduling, the
// report commands, the notification-area icon and the log console.
//
// The dialog owns the live state (a CounterSession: options and their lock,
// the live cache, the busy and new-data flags, the worker) and the snapshot
// that reports count. It lives for the whole run; destroying it stops a
// running reload job and waits for it before any member goes. Every member
// runs on the dialog's thread.
#pragma once

#include <span>

#include "counting/counter_session.h"
#include "counting/records.h"
#include "platform/qt/dialog.h"

// WM_TRAYNOTIFY: the notification-area icon's callback message.
constexpr UINT WM_TRAYNOTIFY = WM_USER + 100;
// The icon's id in the notification area.
constexpr UINT kTrayIconId = 128;
// The reload timer: id 0, every 10 seconds.
constexpr UINT kReloadTimerId = 0;
constexpr UINT kReloadTimerMs = 10000;

class CCounterDlg : public CDialog {
 public:
  explicit CCounterDlg(CDialog* parent = nullptr);
  ~CCounterDlg() override;

  // Settings (the one route from the controls to the live options).
  void ReadSettings();
  void OnSettingChanged();

  // Reload scheduling.
  void OnReloadNow();
  void OnTimer(UINT id);
  void StartReloadJob(bool forceReload);

  // Report commands.
  void OnViewRanklist();
  void OnSaveRanklist();
  void TakeSnapshot();

  // Log console and notification area.
  void OpenLogConsole();
  void OnToggleConsole();
  void AddTrayIcon();
  void RemoveTrayIcon();
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnTrayNotify(WPARAM iconId, LPARAM mouseMessage);
  void OnTrayClose();
  void OnDestroy();

  // System commands and painting.
  void OnSysCommand(UINT id, LPARAM position);
  void OnPaint();
  HICON OnQueryDragIcon();

  // What the handlers left behind, for the program's tests.
  CounterSession& session() { return m_session; }
  const ThreadCache& snapshotCache() const { return m_snapshotCache; }
  bool consoleVisible() const { return m_bConsoleVisible; }
  bool trayIconShown() const { return m_bTrayIconShown; }

 protected:
  std::span<const MessageMapEntry> GetMessageMap() const override;
  void DoDataExchange(CDataExchange* exchange) override;
  BOOL OnInitDialog() override;
  // Enter and Escape leave the dialog open.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  // Counts the snapshot with the current settings into result; false (after
  // an error box) when the count raised an error.
  bool CountSnapshot(TallyResult& result, CounterOptions& options);

  bool m_bTrayIconShown = false;
  CounterSession m_session;  // the live options and cache, the two flags, the worker
  ThreadCache m_snapshotCache;
  bool m_bConsoleVisible = true;
  HICON m_hIcon;
  CButton m_chkAutoReloadNew;
  CButton m_chkAutoReloadOld;
  CComboBox m_cboNewInterval;
  CComboBox m_cboOldInterval;
  CButton m_chkUseNameList;
  CButton m_chkUseProxy;
  CEdit m_editProxy;
};
