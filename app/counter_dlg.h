// The counter's one window: the contest settings, the reload scheduling, the
// report commands, the notification-area icon and the log console.
//
// The dialog owns the live state (a CounterSession: options and their lock,
// the live cache, the busy and new-data flags, the worker) and the snapshot
// that reports count; the desktop it is made with gives its window and every
// service outside it, and must outlive it. It lives for the whole run;
// destroying it stops a running reload job and waits for it before any member
// goes. Every member runs on the windows' thread; the job runs on the worker
// and reaches the dialog only through the desktop's Post.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "counting/counter_session.h"
#include "counting/records.h"
#include "counting/retry_backoff.h"
#include "platform/dialog.h"
#include "platform/run_folder.h"

// The icon's id in the notification area.
constexpr UINT kTrayIconId = 128;
// The reload timer: id 0, every 10 seconds.
constexpr UINT kReloadTimerId = 0;
constexpr UINT kReloadTimerMs = 10000;
// The retry after a failed reload: id 1, once, when the back-off says.
constexpr UINT kRetryTimerId = 1;
// Pages of each kind (ranklist, audit page) kept in the run's folder.
constexpr size_t kKeptReportFiles = 3;

class CCounterDlg : public CDialog {
 public:
  // The session reads env, which the caller owns and keeps alive as long as
  // the dialog.
  CCounterDlg(Desktop& desktop, Env& env, CDialog* parent = nullptr);
  ~CCounterDlg() override;

  // The how-manieth program of this user on this display (1 for the first);
  // from 2 on, the windows' titles end " (2)", " (3)", ... Set before Create.
  void SetInstanceNumber(int number) { m_instanceNumber = number; }

  // Settings (the one route from the controls to the live options).
  void ReadSettings();
  void OnSettingChanged();

  // Reload scheduling.
  void OnReloadNow();
  void OnTimer(UINT id);
  void StartReloadJob(bool forceReload);
  // Stops the running reload at once (the tray menu's "Stop reload",
  // Shift+F5); it ends as a failed one. Nothing happens while idle.
  void OnStopReload();

  // Report commands: the ranklist in the browser or to a file, and the audit
  // page of the same count in the browser.
  void OnViewRanklist();
  void OnSaveRanklist();
  void OnViewAuditPage();
  void TakeSnapshot();

  // Log console and notification area.
  void OpenLogConsole();
  void OnToggleConsole();
  void AddTrayIcon();
  void RemoveTrayIcon();
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnTrayNotify(UINT iconId, UINT mouseMessage);
  void OnTrayClose();
  void OnDestroy();
  // Another start of the program asked for the windows: they show as a left
  // click on the icon shows them, and come to the front.
  void OnShowRequest();

  // System commands and painting.
  void OnSysCommand(UINT id);
  void OnPaint();
  HICON OnQueryDragIcon();

  // What the handlers left behind, for the program's tests.
  CounterSession& session() { return m_session; }
  const ThreadCache& snapshotCache() const { return m_snapshotCache; }
  const RetryBackoff& backoff() const { return m_backoff; }
  // The run's own folder of viewed pages; "" before the first View.
  std::string reportFolder();
  bool consoleVisible() const { return m_bConsoleVisible; }
  bool trayIconShown() const { return m_bTrayIconShown; }

 protected:
  MessageMap GetMessageMap() override;
  void DoDataExchange(CDataExchange* exchange) override;
  BOOL OnInitDialog() override;
  // Enter and Escape leave the dialog open.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  // The snapshot counted with the current settings (audit, when given, gets
  // every verdict); false, after an error box, when the count failed.
  bool CountSnapshot(TallyResult& result, CounterOptions& options, VoteAudit* audit);
  // Writes a report to a new file named prefix + eight letters + ".html" in
  // the temporary directory and hands it to the opener; a failure gets the
  // "View failed" box with its reason.
  void ViewReport(const char* prefix, bool withAudit);
  // On the windows' thread once a started job has ended.
  void OnJobEnded(const JobSummary& summary);
  // The title (the state first, so that a window manager cutting it keeps
  // the state's time) and the icon's tip (its own text, then the state).
  void ShowState(const std::string& state);
  // " (2)", " (3)", ... for a later instance; "" for the first.
  std::string InstanceSuffix() const;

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

  std::unique_ptr<NotifyIcon> m_trayIcon;     // while m_bTrayIconShown
  std::string m_state;                        // what the last job did, or that one runs
  std::optional<bool> m_lastJobLoaded;        // of the last job that ended
  std::string m_saveFolder;                   // where the last Save went
  RetryBackoff m_backoff;                     // of the automatic reloads after failed ones
  std::unique_ptr<RunFolder> m_reportFolder;  // made at the first View; goes with the dialog
  int m_instanceNumber = 1;
  // Posted job ends find the dialog through this; gone with the dialog.
  std::shared_ptr<CCounterDlg*> m_self = std::make_shared<CCounterDlg*>(this);
};
