#include "app/counter_dlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "app/about_dlg.h"
#include "app/res/resources.h"
#include "app/resource.h"
#include "counting/settings_rules.h"
#include "platform/exclusive_file.h"
#include "platform/qt/desktop_services.h"
#include "platform/qt/file_dialog.h"
#include "platform/qt/log_console.h"
#include "platform/qt/menu.h"
#include "platform/qt/tray_icon.h"
#include "platform/system_time.h"

namespace {

CCounterDlg& Self(CDialog& dialog) {
  return static_cast<CCounterDlg&>(dialog);
}

template <void (CCounterDlg::*Handler)()>
LRESULT Command(CDialog& dialog, WPARAM, LPARAM) {
  (Self(dialog).*Handler)();
  return 0;
}

const MessageMapEntry kMessageMap[] = {
    OnMessageRow(WM_SYSCOMMAND,
                 [](CDialog& d, WPARAM w, LPARAM l) -> LRESULT {
                   Self(d).OnSysCommand(static_cast<UINT>(w), l);
                   return 0;
                 }),
    OnMessageRow(WM_PAINT, Command<&CCounterDlg::OnPaint>),
    OnMessageRow(WM_QUERYDRAGICON,
                 [](CDialog& d, WPARAM, LPARAM) -> LRESULT {
                   return reinterpret_cast<LRESULT>(Self(d).OnQueryDragIcon());
                 }),
    OnMessageRow(WM_TRAYNOTIFY,
                 [](CDialog& d, WPARAM w, LPARAM l) { return Self(d).OnTrayNotify(w, l); }),
    OnCommandRow(BN_CLICKED, IDC_RELOAD_NOW, Command<&CCounterDlg::OnReloadNow>),
    OnCommandRow(BN_CLICKED, IDC_VIEW_RANKLIST, Command<&CCounterDlg::OnViewRanklist>),
    OnMessageRow(WM_SIZE,
                 [](CDialog& d, WPARAM w, LPARAM l) -> LRESULT {
                   Self(d).OnSize(static_cast<UINT>(w), static_cast<int>(l & 0xFFFF),
                                  static_cast<int>((l >> 16) & 0xFFFF));
                   return 0;
                 }),
    OnMessageRow(WM_DESTROY, Command<&CCounterDlg::OnDestroy>),
    OnCommandRow(CBN_SELCHANGE, IDC_NEW_INTERVAL, Command<&CCounterDlg::OnSettingChanged>),
    OnCommandRow(CBN_SELCHANGE, IDC_OLD_INTERVAL, Command<&CCounterDlg::OnSettingChanged>),
    OnCommandRow(BN_CLICKED, IDC_AUTO_RELOAD_NEW, Command<&CCounterDlg::OnSettingChanged>),
    OnCommandRow(BN_CLICKED, IDC_AUTO_RELOAD_OLD, Command<&CCounterDlg::OnSettingChanged>),
    OnMessageRow(WM_TIMER,
                 [](CDialog& d, WPARAM w, LPARAM) -> LRESULT {
                   Self(d).OnTimer(static_cast<UINT>(w));
                   return 0;
                 }),
    OnCommandRow(BN_CLICKED, IDC_TOGGLE_CONSOLE, Command<&CCounterDlg::OnToggleConsole>),
    OnCommandRow(BN_CLICKED, IDC_USE_NAME_LIST, Command<&CCounterDlg::OnSettingChanged>),
    OnCommandRow(BN_CLICKED, IDC_SAVE_RANKLIST, Command<&CCounterDlg::OnSaveRanklist>),
    OnCommandRow(BN_CLICKED, IDC_USE_PROXY, Command<&CCounterDlg::OnSettingChanged>),
    OnCommandRow(BN_CLICKED, ID_TRAY_CLOSE, Command<&CCounterDlg::OnTrayClose>),
};

const char* const kNewIntervalItems[] = {"15 minutes", "30 minutes", "45 minutes", "1 hour"};
const char* const kOldIntervalItems[] = {"30 minutes", "1 hour", "1.5 hour", "2 hours"};

constexpr const char kRankFilePrefix[] = "Velmora06Rank_";
// Names drawn before View gives up (each taken name draws the next).
constexpr int kMaxNameDraws = 1000;

std::string FormatDate(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%d/%02d/%02d", t.wYear, t.wMonth, t.wDay);
  return text;
}

std::string DrawRankFileName(const char* directory) {
  char letters[9] = {};
  for (int i = 0; i < 8; ++i) letters[i] = static_cast<char>('a' + std::rand() % 26);
  return std::string(directory) + kRankFilePrefix + letters + ".html";
}

}  // namespace

CCounterDlg::CCounterDlg(CDialog* parent)
    : CDialog(CounterDialogTemplate(), parent), m_hIcon(LoadIcon(MainFrameIcon())) {}

CCounterDlg::~CCounterDlg() {
  // A job that still runs writes its last lines to the terminal, not to a
  // console nobody reads any more; then the session stops and joins it.
  FreeLogConsoleStreams();
  m_session.StopJob();
  if (HasWindow()) DestroyWindow();
}

std::span<const MessageMapEntry> CCounterDlg::GetMessageMap() const {
  return kMessageMap;
}

void CCounterDlg::DoDataExchange(CDataExchange* exchange) {
  DDX_Control(exchange, IDC_AUTO_RELOAD_NEW, m_chkAutoReloadNew);
  DDX_Control(exchange, IDC_AUTO_RELOAD_OLD, m_chkAutoReloadOld);
  DDX_Control(exchange, IDC_NEW_INTERVAL, m_cboNewInterval);
  DDX_Control(exchange, IDC_OLD_INTERVAL, m_cboOldInterval);
  DDX_Control(exchange, IDC_USE_NAME_LIST, m_chkUseNameList);
  DDX_Control(exchange, IDC_USE_PROXY, m_chkUseProxy);
  DDX_Control(exchange, IDC_PROXY, m_editProxy);
}

BOOL CCounterDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);
  OpenLogConsole();

  const SYSTEMTIME today = LocalTimeNow();
  SetDlgItemText(IDC_DATE, FormatDate(today).c_str());
  SetDlgItemText(IDC_MAX_NAMES, today.wMonth >= 8 ? "1" : "8");

  m_chkAutoReloadNew.SetCheck(BST_CHECKED);
  m_chkAutoReloadOld.SetCheck(BST_UNCHECKED);
  m_chkUseNameList.SetCheck(BST_CHECKED);
  m_chkUseProxy.SetCheck(BST_UNCHECKED);
  m_cboNewInterval.ResetContent();
  for (const char* item : kNewIntervalItems) m_cboNewInterval.AddString(item);
  m_cboNewInterval.SetCurSel(0);
  m_cboOldInterval.ResetContent();
  for (const char* item : kOldIntervalItems) m_cboOldInterval.AddString(item);
  m_cboOldInterval.SetCurSel(0);
  m_session.UpdateOptions([](CounterOptions& options) {
    options.autoReloadNew = true;
    options.autoReloadOld = false;
    options.useNameList = true;
    options.useProxy = false;
    options.newThreadInterval = 15;
    options.oldThreadInterval = 30;
  });
  m_cboOldInterval.EnableWindow(false);
  m_editProxy.EnableWindow(false);

  SetTimer(kReloadTimerId, kReloadTimerMs);
  return TRUE;
}

void CCounterDlg::ReadSettings() {
  const SYSTEMTIME today = LocalTimeNow();
  std::string replacement;

  char dateText[11] = {};
  GetDlgItemText(IDC_DATE, dateText, sizeof dateText);
  const ContestDate date = ParseContestDate(dateText, today, &replacement);
  if (!replacement.empty()) SetDlgItemText(IDC_DATE, replacement.c_str());

  char limitText[11] = {};
  GetDlgItemText(IDC_MAX_NAMES, limitText, sizeof limitText);
  const int32_t limit = ParseMaxNamesPerVote(limitText, date.month, &replacement);
  if (!replacement.empty()) SetDlgItemText(IDC_MAX_NAMES, replacement.c_str());

  const int newIndex = m_cboNewInterval.GetCurSel();
  const int oldIndex = m_cboOldInterval.GetCurSel();
  const bool autoNew = m_chkAutoReloadNew.GetCheck() == BST_CHECKED;
  const bool autoOld = m_chkAutoReloadOld.GetCheck() == BST_CHECKED;
  const bool useNameList = m_chkUseNameList.GetCheck() == BST_CHECKED;
  const bool useProxy = m_chkUseProxy.GetCheck() == BST_CHECKED;
  char proxy[1000] = {};
  GetDlgItemText(IDC_PROXY, proxy, sizeof proxy);

  m_session.UpdateOptions([&](CounterOptions& options) {
    options.month = date.month;
    options.year = date.year;
    options.day = date.day;
    options.maxNamesPerVote = limit;
    options.newThreadInterval = (newIndex + 1) * 15;
    options.oldThreadInterval = (oldIndex + 1) * 30;
    options.autoReloadNew = autoNew;
    options.autoReloadOld = autoOld;
    options.useNameList = useNameList;
    options.useProxy = useProxy;
    options.SetProxy(proxy);
  });

  m_cboNewInterval.EnableWindow(autoNew);
  m_cboOldInterval.EnableWindow(autoOld);
  m_editProxy.EnableWindow(useProxy);
}

void CCounterDlg::OnSettingChanged() {
  ReadSettings();
}

void CCounterDlg::OnReloadNow() {
  ReadSettings();
  StartReloadJob(true);
}

void CCounterDlg::OnTimer(UINT id) {
  if (id == kReloadTimerId) {
    ReadSettings();
    bool due = false;
    try {
      due = m_session.IsReloadDue(LocalTimeNow());
    } catch (const std::invalid_argument&) {
      // A clock the local-time conversion cannot read: not due, try next tick.
    }
    if (due) {
      KillTimer(kReloadTimerId);
      StartReloadJob(false);
      SetTimer(kReloadTimerId, kReloadTimerMs);
    }
  }
  Default();
}

void CCounterDlg::StartReloadJob(bool forceReload) {
  // Drops the request while a job runs; the session fills the job's context,
  // sets the busy flag and starts the worker.
  m_session.StartReloadJob(forceReload);
}

void CCounterDlg::TakeSnapshot() {
  m_session.TakeSnapshot(m_snapshotCache);
}

bool CCounterDlg::CountSnapshot(TallyResult& result, CounterOptions& options) {
  TakeSnapshot();
  options = m_session.CopyOptions();
  try {
    m_snapshotCache.Tally(result, options);
  } catch (const std::exception& e) {
    // The count places every stamp it can read and skips the rest; what is
    // left is running out of memory on a huge day.
    const std::string text = std::string("The votes could not be counted: ") + e.what();
    MessageBox(text.c_str());
    return false;
  }
  return true;
}

void CCounterDlg::OnViewRanklist() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  char directory[300] = {};
  const unsigned length = GetTempPathA(sizeof directory, directory);
  if (length == 0 || length >= sizeof directory || !PathFileExistsA(directory)) return;

  ReadSettings();
  TallyResult result;
  CounterOptions options;
  if (!CountSnapshot(result, options)) return;

  // The file is created new (never through a name someone planted); a taken
  // name draws the next one.
  std::string path;
  std::FILE* file = nullptr;
  for (int draw = 0; draw < kMaxNameDraws && !file; ++draw) {
    path = DrawRankFileName(directory);
    bool taken = false;
    file = CreateNewFile(path, &taken);
    if (!file && !taken) return;
  }
  if (!file) return;
  const bool written = result.WriteHtml(file, options);
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    // A partial ranklist is not shown as if it were the day's.
    std::remove(path.c_str());
    return;
  }
  ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
}

void CCounterDlg::OnSaveRanklist() {
  CFileDialog dialog(FALSE, "html", nullptr, OFN_OVERWRITEPROMPT, "Html Files (*.html)|*.html||",
                     this);
  if (dialog.DoModal() == IDCANCEL) return;
  ReadSettings();
  TallyResult result;
  CounterOptions options;
  if (!CountSnapshot(result, options)) return;
  if (!result.WriteHtml(dialog.GetPathName(), options)) MessageBox("Save failed", nullptr, MB_OK);
}

void CCounterDlg::OpenLogConsole() {
  AllocLogConsole("Velmora Log console");
}

void CCounterDlg::OnToggleConsole() {
  ShowLogConsole(!m_bConsoleVisible);
  m_bConsoleVisible = !m_bConsoleVisible;
}

namespace {

NOTIFYICONDATA TrayIconRecord(CCounterDlg* dialog, HICON icon) {
  NOTIFYICONDATA data;
  data.hWnd = dialog;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAYNOTIFY;
  data.hIcon = icon;
  std::strncpy(data.szTip, "Velmora06 Counter", sizeof data.szTip - 1);
  return data;
}

}  // namespace

void CCounterDlg::AddTrayIcon() {
  if (m_bTrayIconShown) return;
  NOTIFYICONDATA data = TrayIconRecord(this, m_hIcon);
  Shell_NotifyIcon(NIM_ADD, &data);
  m_bTrayIconShown = true;
}

void CCounterDlg::RemoveTrayIcon() {
  if (!m_bTrayIconShown) return;
  NOTIFYICONDATA data = TrayIconRecord(this, m_hIcon);
  Shell_NotifyIcon(NIM_DELETE, &data);
  m_bTrayIconShown = false;
}

void CCounterDlg::OnSize(UINT type, int, int) {
  Default();
  if (type != SIZE_MINIMIZED) return;
  // Without a notification area there would be no way back to a hidden
  // dialog: it stays minimised instead.
  if (!Desktop().NotificationAreaAvailable()) return;
  AddTrayIcon();
  ShowWindow(SW_HIDE);
  if (m_bConsoleVisible) ShowLogConsole(false);
}

LRESULT CCounterDlg::OnTrayNotify(WPARAM iconId, LPARAM mouseMessage) {
  if (iconId != kTrayIconId) return 1;
  if (mouseMessage == WM_LBUTTONUP) {
    if (m_bConsoleVisible) ShowLogConsole(true);
    ShowWindow(SW_SHOW);
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    RemoveTrayIcon();
  } else if (mouseMessage == WM_RBUTTONUP) {
    SetForegroundWindow();
    POINT position;
    GetCursorPos(&position);
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, IDC_VIEW_RANKLIST, "View latest ranklist");
    menu.AppendMenu(MF_STRING, ID_TRAY_CLOSE, "Close");
    menu.TrackPopupMenu(0, position.x, position.y, this);
    menu.DestroyMenu();
  }
  return 0;
}

void CCounterDlg::OnTrayClose() {
  EndDialog(IDOK);
}

void CCounterDlg::OnDestroy() {
  Default();
  if (m_bTrayIconShown) RemoveTrayIcon();
}

void CCounterDlg::OnSysCommand(UINT id, LPARAM) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.DoModal();
  } else if ((id & 0xFFF0) == SC_CLOSE) {
    EndDialog(IDOK);
  } else {
    Default();
  }
}

void CCounterDlg::OnPaint() {
  if (!IsIconic()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  dc.EraseBackground();
  const int iconWidth = GetSystemMetrics(SM_CXICON);
  const int iconHeight = GetSystemMetrics(SM_CYICON);
  RECT rect;
  GetClientRect(&rect);
  const int x = (rect.Width() - iconWidth + 1) / 2;
  const int y = (rect.Height() - iconHeight + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HICON CCounterDlg::OnQueryDragIcon() {
  return m_hIcon;
}
