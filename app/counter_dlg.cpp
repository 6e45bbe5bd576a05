#include "app/counter_dlg.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "app/about_dlg.h"
#include "app/res/resources.h"
#include "app/resource.h"
#include "board/env.h"
#include "counting/settings_rules.h"
#include "counting/vote_audit.h"
#include "platform/exclusive_file.h"
#include "platform/system_time.h"
#include "platform/text_catalogue.h"
#include "platform/win_app.h"
#include "report/audit_page.h"
#include "review/vote_review.h"

namespace {

using enum Notification;

const MessageMapEntry<CCounterDlg> kMessageMap[] = {
    {0, WM_SYSCOMMAND, &CCounterDlg::OnSysCommand},
    {0, WM_PAINT, &CCounterDlg::OnPaint},
    {0, WM_QUERYDRAGICON, &CCounterDlg::OnQueryDragIcon},
    {0, WM_TRAYNOTIFY, &CCounterDlg::OnTrayNotify},
    {IDC_RELOAD_NOW, BN_CLICKED, &CCounterDlg::OnReloadNow},
    {IDC_VIEW_RANKLIST, BN_CLICKED, &CCounterDlg::OnViewRanklist},
    {0, WM_SIZE, &CCounterDlg::OnSize},
    {0, WM_DESTROY, &CCounterDlg::OnDestroy},
    {IDC_NEW_INTERVAL, CBN_SELCHANGE, &CCounterDlg::OnSettingChanged},
    {IDC_OLD_INTERVAL, CBN_SELCHANGE, &CCounterDlg::OnSettingChanged},
    {IDC_AUTO_RELOAD_NEW, BN_CLICKED, &CCounterDlg::OnSettingChanged},
    {IDC_AUTO_RELOAD_OLD, BN_CLICKED, &CCounterDlg::OnSettingChanged},
    {0, WM_TIMER, &CCounterDlg::OnTimer},
    {IDC_TOGGLE_CONSOLE, BN_CLICKED, &CCounterDlg::OnToggleConsole},
    {IDC_USE_NAME_LIST, BN_CLICKED, &CCounterDlg::OnSettingChanged},
    {IDC_SAVE_RANKLIST, BN_CLICKED, &CCounterDlg::OnSaveRanklist},
    {IDC_USE_PROXY, BN_CLICKED, &CCounterDlg::OnSettingChanged},
    {ID_TRAY_CLOSE, BN_CLICKED, &CCounterDlg::OnTrayClose},
    {ID_VIEW_AUDIT_PAGE, BN_CLICKED, &CCounterDlg::OnViewAuditPage},
    {ID_STOP_RELOAD, BN_CLICKED, &CCounterDlg::OnStopReload},
};

constexpr const char kTrayTip[] = "Velmora06 Counter";
constexpr const char* kConsoleTitle = TrLater("Velmora Log console");
constexpr const char kRankFilePrefix[] = "Velmora06Rank_";
constexpr const char kAuditFilePrefix[] = "Velmora06Audit_";
// Names drawn before View gives up (each taken name draws the next).
constexpr int kMaxNameDraws = 1000;

// The directory is joined as it stands, so it must end in its own slash. The letters come from
// std::rand, which makes the names a fixed series for a given seed; the ninth element stays zero
// and ends the string.
std::string DrawReportFileName(const char* directory, const char* prefix) {
  char letters[9] = {};
  for (int i = 0; i < 8; ++i) letters[i] = static_cast<char>('a' + std::rand() % 26);
  return std::string(directory) + prefix + letters + ".html";
}

std::string ClockTime(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
  return text;
}

// The clock time seconds after t, as ClockTime writes it.
std::string ClockTimeAfter(const SYSTEMTIME& t, std::chrono::seconds later) {
  const long long seconds = t.wHour * 3600LL + t.wMinute * 60 + t.wSecond + later.count();
  SYSTEMTIME at = t;
  at.wHour = static_cast<uint16_t>(seconds / 3600 % 24);
  at.wMinute = static_cast<uint16_t>(seconds / 60 % 60);
  at.wSecond = static_cast<uint16_t>(seconds % 60);
  return ClockTime(at);
}

// The fetcher's cause up to its detail, as part of a sentence: "Couldn't
// connect to server: ..." becomes "couldn't connect to server".
std::string ShortCause(const std::string& cause) {
  // Without a colon find gives npos, and the whole cause is kept.
  std::string text = cause.substr(0, cause.find(':'));
  // The second letter decides: "Couldn't" loses its capital, while an abbreviation such as "SSL"
  // keeps it. The casts are needed because a negative char is undefined input for these functions.
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string Reason(int error) {
  return std::strerror(error);
}

// Writes with write and closes file; "" when both went well, else why not.
template <class Write>
std::string WriteAndClose(std::FILE* file, Write write) {
  errno = 0;
  const bool written = write(file);
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return "";
  const int error = !written ? writeError : errno;
  return error ? Reason(error) : Tr("the page could not be written in full");
}

// The slash stays: "/tmp/out/day.html" gives "/tmp/out/", and "day.html" gives "".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

CCounterDlg::CCounterDlg(Desktop& desktop, Env& env, CDialog* parent)
    : CDialog(desktop, CounterDialogTemplate(), parent),
      m_session(env),
      m_hIcon(LoadIcon(MainFrameIcon())) {
  // Stamped as the session stamps its cache: a page viewed before the first
  // reload names the time the dialog started from.
  m_snapshotCache.loadTime = env.Now();
  std::weak_ptr<CCounterDlg*> self = m_self;
  m_session.SetJobCallbacks({// The cause after the step's line, where the user looks: the console.
                             [](const FetchFailure& failure) {
                               std::fprintf(stderr, "%s: %s\n", AfxGetAppName(),
                                            FetchFailureText(failure).c_str());
                             },
                             [&desktop, self](const JobSummary& summary) {
                               desktop.Post([self, summary] {
                                 if (const auto dialog = self.lock())
                                   (*dialog)->OnJobEnded(summary);
                               });
                             }});
}

CCounterDlg::~CCounterDlg() {
  desktop().WhenAskedToEnd(nullptr);
  // A job that still runs writes its last lines to the terminal, not to a
  // console nobody reads any more; then the session stops and joins it.
  desktop().CloseLogConsole();
  m_session.StopJob();
  DestroyWindow();
}

MessageMap CCounterDlg::GetMessageMap() {
  return BindMessageMap<CCounterDlg>(*this, kMessageMap);
}

// The date and name-limit boxes have no member; they are read and written by id. The proxy box has
// one just for enabling it, and its text is read by id too.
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

  const SYSTEMTIME today = m_session.env().Now();
  SetDlgItemText(IDC_DATE, FormatContestDate({today.wYear, today.wMonth, today.wDay}).c_str());
  SetDlgItemText(IDC_MAX_NAMES, std::to_string(DefaultMaxNamesPerVote(today.wMonth)).c_str());

  m_chkAutoReloadNew.SetCheck(BST_CHECKED);
  m_chkAutoReloadOld.SetCheck(BST_UNCHECKED);
  m_chkUseNameList.SetCheck(BST_CHECKED);
  m_chkUseProxy.SetCheck(BST_UNCHECKED);
  m_cboNewInterval.ResetContent();
  for (const ReloadInterval& item : kNewThreadIntervals) {
    m_cboNewInterval.AddString(Tr(item.text.data()));
  }
  m_cboNewInterval.SetCurSel(0);
  m_cboOldInterval.ResetContent();
  for (const ReloadInterval& item : kOldThreadIntervals) {
    m_cboOldInterval.AddString(Tr(item.text.data()));
  }
  m_cboOldInterval.SetCurSel(0);
  // Placed beside the dialog once its lists hold their items, which may
  // widen it (their texts differ by language).
  OpenLogConsole();
  m_session.UpdateOptions([](CounterOptions& options) {
    options.autoReloadNew = true;
    options.autoReloadOld = false;
    options.useNameList = true;
    options.useProxy = false;
    options.newThreadInterval = kNewThreadIntervals[0].minutes;
    options.oldThreadInterval = kOldThreadIntervals[0].minutes;
  });
  m_cboOldInterval.EnableWindow(false);
  m_editProxy.EnableWindow(false);

  SetTimer(kReloadTimerId, kReloadTimerMs);
  desktop().WhenAskedToShow([this] { OnShowRequest(); });
  // SIGTERM and its kin end the program as Close does, so that it removes
  // what it wrote; what an ended run left behind goes now.
  desktop().WhenAskedToEnd([this] { EndDialog(IDOK); });
  RemoveAbandonedRunFolders(desktop().TemporaryDirectory());
  ShowState(Tr("nothing loaded yet"));
  return TRUE;
}

void CCounterDlg::ReadSettings() {
  const SYSTEMTIME today = m_session.env().Now();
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
    options.newThreadInterval = IntervalMinutes(kNewThreadIntervals, newIndex);
    options.oldThreadInterval = IntervalMinutes(kOldThreadIntervals, oldIndex);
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
  if (id == kRetryTimerId) {
    // The back-off's wait is over: the retry runs as a due tick's job would,
    // unless a job (Reload now) runs already; its end decides anew.
    KillTimer(kRetryTimerId);
    ReadSettings();
    if (m_session.IsBusy()) return;
    KillTimer(kReloadTimerId);
    StartReloadJob(false);
    SetTimer(kReloadTimerId, kReloadTimerMs);
    return;
  }
  if (id != kReloadTimerId) return;
  ReadSettings();
  // After a failed reload the retry timer starts the next one, not the due
  // test, which would ask a failing board every 10 seconds.
  if (m_backoff.Waiting()) return;
  bool due = false;
  try {
    due = m_session.IsReloadDue(m_session.env().Now());
  } catch (const std::invalid_argument&) {
    // A clock the local-time conversion cannot read: not due, try next tick.
  }
  if (due) {
    KillTimer(kReloadTimerId);
    StartReloadJob(false);
    SetTimer(kReloadTimerId, kReloadTimerMs);
  }
}

void CCounterDlg::StartReloadJob(bool forceReload) {
  // Drops the request while a job runs; the session fills the job's context,
  // sets the busy flag and starts the worker.
  if (m_session.StartReloadJob(forceReload)) ShowState(Tr("reloading"));
}

void CCounterDlg::OnStopReload() {
  m_session.RequestStop();
}

void CCounterDlg::OnJobEnded(const JobSummary& summary) {
  const SYSTEMTIME now = m_session.env().Now();
  const std::string at = ClockTime(now);
  m_backoff.JobEnded(summary.loadSucceeded, summary.retryAfterSeconds, RetryBackoff::Clock::now());
  if (summary.loadSucceeded) {
    KillTimer(kRetryTimerId);
    ShowState(FillText(Tr("{1} loaded"), {at}));
  } else {
    const std::chrono::seconds delay = m_backoff.LastDelay();
    SetTimer(kRetryTimerId, static_cast<UINT>(delay.count() * 1000));
    const std::string next = ClockTimeAfter(now, delay);
    std::string state;
    if (summary.stopped) {
      state = FillText(Tr("{1} reload stopped; next try {2}"), {at, next});
    } else if (summary.lastFailureCause.empty()) {
      state = FillText(Tr("{1} reload failed; next try {2}"), {at, next});
    } else {
      const std::string cause = ShortCause(summary.lastFailureCause);
      state = FillText(Tr("{1} reload failed: {2}; next try {3}"), {at, cause, next});
    }
    ShowState(state);
    // Told once, when the reloads that went well stop doing so (a stop is
    // the user's own doing).
    if (m_trayIcon && m_lastJobLoaded.value_or(false) && !summary.stopped) {
      m_trayIcon->ShowMessage(kTrayTip, state);
    }
  }
  m_lastJobLoaded = summary.loadSucceeded;
}

std::string CCounterDlg::InstanceSuffix() const {
  return m_instanceNumber > 1 ? " (" + std::to_string(m_instanceNumber) + ")" : "";
}

void CCounterDlg::ShowState(const std::string& state) {
  m_state = state;
  SetWindowText(state + " - " + CounterDialogTemplate().caption + InstanceSuffix());
  if (m_trayIcon) m_trayIcon->SetTip(kTrayTip + (" - " + state));
}

void CCounterDlg::TakeSnapshot() {
  // While a job runs, or when nothing new was loaded, the old snapshot stays and is what gets
  // counted.
  m_session.TakeSnapshot(m_snapshotCache);
}

bool CCounterDlg::CountSnapshot(TallyResult& result, CounterOptions& options, VoteAudit* audit) {
  TakeSnapshot();
  try {
    result = m_session.Count(m_snapshotCache, &options, audit);
  } catch (const std::exception& e) {
    // The count places every stamp it can read and skips the rest; what is
    // left is running out of memory on a huge day.
    MessageBox(Tr("The votes could not be counted"), e.what());
    return false;
  }
  return true;
}

void CCounterDlg::OnViewRanklist() {
  ViewReport(kRankFilePrefix, false);
}

void CCounterDlg::OnViewAuditPage() {
  ViewReport(kAuditFilePrefix, true);
}

std::string CCounterDlg::reportFolder() {
  std::string ignored;
  return m_reportFolder ? m_reportFolder->Path(&ignored) : "";
}

void CCounterDlg::ViewReport(const char* prefix, bool withAudit) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const std::string temporary = desktop().TemporaryDirectory();
  if (temporary.empty() || temporary.size() >= 300 || !PathExists(temporary)) {
    MessageBox(Tr("View failed"),
               FillText(Tr("There is no temporary directory to write the page to ({1}); set TMPDIR "
                           "to one."),
                        {temporary.empty() ? Tr("none given") : temporary}));
    return;
  }
  // The pages go into a folder of this run's own, which goes when it ends.
  if (!m_reportFolder || m_reportFolder->parent() != temporary) {
    m_reportFolder = std::make_unique<RunFolder>(temporary);
  }
  std::string folderError;
  const std::string directory = m_reportFolder->Path(&folderError);
  if (directory.empty()) {
    MessageBox(Tr("View failed"),
               FillText(Tr("The page could not be created in {1}: {2}"), {temporary, folderError}));
    return;
  }

  ReadSettings();
  TallyResult result;
  CounterOptions options;
  VoteAudit audit;
  if (!CountSnapshot(result, options, withAudit ? &audit : nullptr)) return;

  // The file is created new (never through a name someone planted); a taken
  // name draws the next one.
  std::string path;
  std::FILE* file = nullptr;
  int error = 0;
  for (int draw = 0; draw < kMaxNameDraws && !file; ++draw) {
    path = DrawReportFileName(directory.c_str(), prefix);
    bool taken = false;
    errno = 0;
    file = CreateNewFile(path, &taken);
    error = errno;
    if (!file && !taken) break;
  }
  if (!file) {
    MessageBox(Tr("View failed"),
               FillText(Tr("The page could not be created in {1}: {2}"),
                        {directory, error ? Reason(error) : Tr("every name tried was taken")}));
    return;
  }
  const std::string failure = WriteAndClose(file, [&](std::FILE* out) {
    if (!withAudit) return result.WriteHtml(out, options);
    // The audit page always carries the review of the day's vote patterns.
    const VoteReview review = ReviewVotes(m_snapshotCache, options, result, audit, {});
    return WriteAuditPage(
        out, {m_snapshotCache, options, result, audit, m_session.env().boardAddress, &review});
  });
  if (!failure.empty()) {
    // A partial page is not shown as if it were the day's.
    std::remove(path.c_str());
    MessageBox(Tr("View failed"),
               FillText(Tr("The page could not be written to {1}: {2}"), {path, failure}));
    return;
  }
  m_reportFolder->Keep(prefix, path, kKeptReportFiles);
  desktop().OpenWithDefaultHandler(path);
}

void CCounterDlg::OnSaveRanklist() {
  SaveFileRequest request;
  request.defaultExtension = "html";
  request.filter = Tr("Html Files (*.html)|*.html||");
  request.askBeforeReplacing = true;
  request.folder = m_saveFolder;
  std::string path;
  if (!desktop().AskSaveFileName(window(), request, &path)) return;
  m_saveFolder = FolderOf(path);
  ReadSettings();
  TallyResult result;
  CounterOptions options;
  if (!CountSnapshot(result, options, nullptr)) return;
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "w");
  const std::string failure =
      file ? WriteAndClose(file, [&](std::FILE* out) { return result.WriteHtml(out, options); })
           : Reason(errno);
  if (!failure.empty()) MessageBox(Tr("Save failed"), path + ": " + failure);
}

void CCounterDlg::OpenLogConsole() {
  desktop().OpenLogConsole(Tr(kConsoleTitle) + InstanceSuffix(), window(),
                           [this] { SendSysCommand(SC_CLOSE); });
}

void CCounterDlg::OnToggleConsole() {
  desktop().ShowLogConsole(!m_bConsoleVisible);
  m_bConsoleVisible = !m_bConsoleVisible;
}

void CCounterDlg::AddTrayIcon() {
  if (m_bTrayIconShown) return;
  m_trayIcon = desktop().AddNotifyIcon(m_hIcon, kTrayTip + (" - " + m_state),
                                       [this](UINT mouse) { SendTrayNotify(kTrayIconId, mouse); });
  m_bTrayIconShown = true;
}

void CCounterDlg::RemoveTrayIcon() {
  if (!m_bTrayIconShown) return;
  m_trayIcon.reset();
  m_bTrayIconShown = false;
}

void CCounterDlg::OnSize(UINT type, int, int) {
  if (type != SIZE_MINIMIZED) return;
  // Without a notification area there would be no way back to a hidden
  // dialog: it stays minimised instead.
  if (!desktop().NotificationAreaAvailable()) return;
  // The icon comes before the hiding, so that a hidden dialog has a way back.
  AddTrayIcon();
  ShowWindow(SW_HIDE);
  // The flag stays true: it holds the user's choice, which the way back reads to decide whether
  // the console shows again.
  if (m_bConsoleVisible) desktop().ShowLogConsole(false);
}

LRESULT CCounterDlg::OnTrayNotify(UINT iconId, UINT mouseMessage) {
  if (iconId != kTrayIconId) return 1;
  if (mouseMessage == WM_LBUTTONUP) {
    if (m_bConsoleVisible) desktop().ShowLogConsole(true);
    ShowWindow(SW_SHOW);
    SendSysCommand(SC_RESTORE);
    RemoveTrayIcon();
  } else if (mouseMessage == WM_RBUTTONUP) {
    SetForegroundWindow();
    const int command =
        desktop().TrackPopupMenu({{Tr("&View latest ranklist"), IDC_VIEW_RANKLIST},
                                  {Tr("View &audit page"), ID_VIEW_AUDIT_PAGE},
                                  {Tr("&Stop reload"), ID_STOP_RELOAD, m_session.IsBusy()},
                                  {Tr("&Close"), ID_TRAY_CLOSE}},
                                 window());
    if (command) OnCommand(command);
  }
  return 0;
}

void CCounterDlg::OnShowRequest() {
  // A request can arrive after the dialog has ended while the object still exists.
  if (!HasWindow()) return;
  if (m_bTrayIconShown) {
    OnTrayNotify(kTrayIconId, WM_LBUTTONUP);
  } else {
    if (m_bConsoleVisible) desktop().ShowLogConsole(true);
    ShowWindow(SW_SHOW);
    if (IsIconic()) SendSysCommand(SC_RESTORE);
  }
  SetForegroundWindow();
}

void CCounterDlg::OnTrayClose() {
  EndDialog(IDOK);
}

void CCounterDlg::OnDestroy() {
  if (m_bTrayIconShown) RemoveTrayIcon();
}

void CCounterDlg::OnSysCommand(UINT id) {
  // The low four bits of a system command may carry other data, so they are masked for the
  // comparison; the default handler gets the id unmasked.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(desktop(), this);
    about.DoModal();
  } else if ((id & 0xFFF0) == SC_CLOSE) {
    // Ends the dialog directly, since OnCancel is empty and would leave it open.
    EndDialog(IDOK);
  } else {
    DefaultSysCommand(id);
  }
}

void CCounterDlg::OnPaint() {
  CPaintDC dc(this);
  dc.EraseBackground();
  if (!IsIconic()) return;
  const int iconWidth = GetSystemMetrics(SM_CXICON);
  const int iconHeight = GetSystemMetrics(SM_CYICON);
  RECT rect;
  GetClientRect(&rect);
  // The added 1 rounds an odd remainder up: a width of 101 and an icon of 32 give 35, where plain
  // division gives 34.
  const int x = (rect.Width() - iconWidth + 1) / 2;
  const int y = (rect.Height() - iconHeight + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HICON CCounterDlg::OnQueryDragIcon() {
  return m_hIcon;
}
