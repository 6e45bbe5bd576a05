#include "platform/qt/qt_desktop.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/detached_process.h"
#include "platform/qt/qt_internal.h"
#include "platform/single_instance.h"
#include "platform/text_catalogue.h"
#include "platform/write_all.h"

// Under LeakSanitizer: fontconfig's caches and the session bus connection
// that Qt opens for the notification area are kept to the end of the process
// on purpose; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

// Under ThreadSanitizer: Qt is not built with it, so the locks of Qt's own
// worker pools are invisible and their allocations look like races. Only what
// Qt itself calls is ignored; our own code stays watched.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n";
}

namespace {

// Qt's application, made once and kept to the end of the process, so that
// windows and icons that outlive a desktop never outlive it. QApplication
// keeps references to argc and argv.
QApplication* g_application = nullptr;
int g_argc = 0;
std::vector<char*> g_argv;
std::string g_programName = "Velmora06Counter";
// Where Qt's messages go: the stderr the process started with.
int g_terminalStderr = STDERR_FILENO;
// While Qt starts, its messages wait here: when it cannot open the display,
// one line of ours replaces them.
bool g_starting = false;
std::string g_startMessages;
std::string g_display;

void WriteToTerminal(const std::string& text) {
  WriteAll(g_terminalStderr, text);
}

void RouteQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && g_starting) {
    // Qt aborts here when no platform plugin could open the display.
    WriteToTerminal(g_programName + ": cannot open the display " +
                    (g_display.empty() ? std::string("(none named)") : g_display) +
                    ": no window system answers there; check DISPLAY (X11) or WAYLAND_DISPLAY\n");
    _exit(1);
  }
  const std::string line = qFormatLogMessage(type, context, message).toStdString() + "\n";
  if (g_starting) {
    g_startMessages += line;
  } else {
    WriteToTerminal(line);
  }
  if (type == QtFatalMsg) std::abort();
}

std::string ProgramFileName(const char* path) {
  std::string name = path ? path : "";
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name.empty() ? "Velmora06Counter" : name;
}

bool NamesAPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && *platform;
}

std::string DisplayName() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

// Qt's file dialog takes "Description (pattern)" entries.
QStringList NameFilters(const std::string& filter) {
  const QStringList entries = QString::fromStdString(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < entries.size(); i += 2) {
    if (entries[i].isEmpty()) break;
    filters << (entries[i].contains('(') ? entries[i] : entries[i] + " (" + entries[i + 1] + ")");
  }
  return filters;
}

QWidget* WidgetOf(DialogWindow* window) {
  return dynamic_cast<QtDialogWindow*>(window);
}

// Qt reports a click once per click; the dialog hears the button's release.
UINT MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return WM_LBUTTONUP;
    case QSystemTrayIcon::Context:
      return WM_RBUTTONUP;
    case QSystemTrayIcon::DoubleClick:
      return WM_LBUTTONDBLCLK;
    default:
      return 0;
  }
}

class QtNotifyIcon : public NotifyIcon {
 public:
  QtNotifyIcon(QtDesktop::State& state, HICON icon, const std::string& tip,
               std::function<void(UINT)> mouse, bool show)
      : state_(state) {
    icon_.setIcon(QIconOf(icon));
    icon_.setToolTip(QString::fromStdString(tip));
    QObject::connect(&icon_, &QSystemTrayIcon::activated,
                     [mouse = std::move(mouse)](QSystemTrayIcon::ActivationReason reason) {
                       if (UINT message = MouseMessageOf(reason); message && mouse) mouse(message);
                     });
    if (show) icon_.show();
    state_.icons.push_back(&icon_);
  }
  ~QtNotifyIcon() override {
    std::erase(state_.icons, &icon_);
    icon_.hide();
  }
  void SetTip(const std::string& tip) override { icon_.setToolTip(QString::fromStdString(tip)); }
  void ShowMessage(const std::string& title, const std::string& text) override {
    icon_.showMessage(QString::fromStdString(title), QString::fromStdString(text),
                      QSystemTrayIcon::Warning);
  }

 private:
  QtDesktop::State& state_;
  QSystemTrayIcon icon_;
};

// The console below the dialog, or beside it where the screen is too short,
// the pair centred on the dialog's screen (moved by offset as far as the
// screen has room) with both frames inside its available area (the console
// made smaller where it must be). Frames the window manager has not told yet
// count as those of the dialog, or nothing.
void PlaceConsoleBeside(QWidget* dialog, QWidget* console, QPoint offset) {
  const QRect area = dialog->screen()->availableGeometry();
  const QMargins frame =
      dialog->windowHandle() ? dialog->windowHandle()->frameMargins() : QMargins();
  const int frameWidth = frame.left() + frame.right();
  const int frameHeight = frame.top() + frame.bottom();
  const QSize dialogFrame = dialog->size() + QSize(frameWidth, frameHeight);
  QSize consoleClient =
      console->size().boundedTo(QSize(area.width() - frameWidth, area.height() - frameHeight));
  constexpr int kGap = 2;
  const bool below =
      dialogFrame.height() + kGap + consoleClient.height() + frameHeight <= area.height() ||
      dialogFrame.width() + kGap + consoleClient.width() + frameWidth > area.width();
  if (below) {
    consoleClient.setHeight(
        std::max(80, std::min(consoleClient.height(),
                              area.height() - dialogFrame.height() - kGap - frameHeight)));
  }
  const QSize consoleFrame = consoleClient + QSize(frameWidth, frameHeight);
  const QSize pair = below ? QSize(std::max(dialogFrame.width(), consoleFrame.width()),
                                   dialogFrame.height() + kGap + consoleFrame.height())
                           : QSize(dialogFrame.width() + kGap + consoleFrame.width(),
                                   std::max(dialogFrame.height(), consoleFrame.height()));
  const int roomX = std::max(0, area.width() - pair.width());
  const int roomY = std::max(0, area.height() - pair.height());
  const QPoint corner(area.left() + std::clamp(roomX / 2 + offset.x(), 0, roomX),
                      area.top() + std::clamp(roomY / 2 + offset.y(), 0, roomY));
  dialog->move(corner);
  console->resize(consoleClient);
  console->move(below ? corner + QPoint(0, dialogFrame.height() + kGap)
                      : corner + QPoint(dialogFrame.width() + kGap, 0));
  // At a scale factor the frames' margins are rounded logical pixels, and
  // the console's may differ from the dialog's by one or two: what the
  // rounding puts below the area comes off the console.
  const int over = console->frameGeometry().bottom() - area.bottom();
  if (below && over > 0) console->resize(console->width(), console->height() - over);
}

// Qt's own texts (the file dialog, the message boxes' buttons) in the
// language of ours, from Qt's translations (qt6-translations-l10n). Without
// them Qt shows English, as before.
void InstallQtTranslations() {
  if (CurrentTextLanguage() != TextLanguage::kJapanese) return;
  static QTranslator translator;
  if (translator.load(QLocale(QLocale::Japanese, QLocale::Japan), "qtbase", "_",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&translator);
  }
}

}  // namespace

bool StartQt(int& argc, char** argv, std::string* error) {
  if (g_application) return true;
  g_programName = ProgramFileName(argc > 0 ? argv[0] : nullptr);
  g_display = DisplayName();
  if (!NamesAPlatform(argc, argv) && g_display.empty()) {
    *error = g_programName +
             ": no display to show its windows on: start it from a desktop session, or set "
             "DISPLAY (X11) or WAYLAND_DISPLAY";
    return false;
  }
  // The console echoes to the starting terminal; a terminal that went away
  // must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  g_terminalStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (g_terminalStderr < 0) g_terminalStderr = STDERR_FILENO;
  qInstallMessageHandler(&RouteQtMessage);
  g_argc = argc;
  g_argv.assign(argv, argv + argc);
  g_argv.push_back(nullptr);
  g_starting = true;
  g_application = new QApplication(g_argc, g_argv.data());
  g_starting = false;
  // QApplication took the whole locale from the environment; numbers are
  // written as the C locale writes them, so that no log byte depends on it.
  std::setlocale(LC_NUMERIC, "C");
  WriteToTerminal(std::exchange(g_startMessages, {}));
  InstallQtTranslations();
  QApplication::setApplicationName(QString::fromStdString(g_programName));
  QApplication::setQuitOnLastWindowClosed(false);
  argc = g_argc;
  return true;
}

QtDesktop::QtDesktop() : state_(std::make_unique<State>()) {}

QtDesktop::~QtDesktop() = default;

std::unique_ptr<DialogWindow> QtDesktop::CreateDialogWindow(const DialogTemplate& templ,
                                                            DialogWindow* owner) {
  return std::make_unique<QtDialogWindow>(templ, dynamic_cast<QtDialogWindow*>(owner));
}

void QtDesktop::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(g_application, std::move(task), Qt::QueuedConnection);
}

std::string QtDesktop::TemporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The desktop's opener (xdg-open, which finds the user's browser), with its
// output and the browser's on the starting terminal's stderr: the log console
// shows the program's own lines only.
void QtDesktop::OpenWithDefaultHandler(const std::string& path) {
  const std::string url =
      QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
  std::string error;
  if (!StartDetachedProcess({"xdg-open", url}, g_terminalStderr, &error)) {
    WriteToTerminal(g_programName + ": cannot open " + path + ": " + error + "\n");
  }
}

bool QtDesktop::AskSaveFileName(DialogWindow* owner, const SaveFileRequest& request,
                                std::string* path) {
  QFileDialog dialog(WidgetOf(owner));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  dialog.setNameFilters(NameFilters(request.filter));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.askBeforeReplacing);
  if (!request.folder.empty()) dialog.setDirectory(QString::fromStdString(request.folder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *path = dialog.selectedFiles().first().toStdString();
  return true;
}

void QtDesktop::ShowMessageBox(DialogWindow* owner, const MessageBoxText& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(text.caption),
                  QString::fromStdString(text.text), QMessageBox::Ok, WidgetOf(owner));
  if (!text.detail.empty()) box.setInformativeText(QString::fromStdString(text.detail));
  // Wide enough for its caption, which the window manager would cut.
  if (auto* layout = qobject_cast<QGridLayout*>(box.layout())) {
    const int captionWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120;
    layout->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                    layout->rowCount(), 0, 1, layout->columnCount());
  }
  box.exec();
}

bool QtDesktop::NotificationAreaAvailable() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<NotifyIcon> QtDesktop::AddNotifyIcon(HICON icon, const std::string& tip,
                                                     std::function<void(UINT mouse)> mouse) {
  return std::make_unique<QtNotifyIcon>(*state_, icon, tip, std::move(mouse),
                                        NotificationAreaAvailable());
}

int QtDesktop::TrackPopupMenu(const std::vector<MenuItem>& items, DialogWindow*) {
  QMenu menu;
  for (const MenuItem& item : items) {
    QAction* action = menu.addAction(QString::fromStdString(item.text));
    action->setData(item.command);
    action->setEnabled(item.enabled);
  }
  if (state_->popupShownHook) std::exchange(state_->popupShownHook, nullptr)(menu);
  QAction* chosen = menu.exec(QCursor::pos());
  return chosen ? chosen->data().toInt() : 0;
}

void QtDesktop::OpenLogConsole(const std::string& title, DialogWindow* beside,
                               std::function<void()> closed) {
  QWidget* dialog = WidgetOf(beside);
  const bool first = state_->console.window() == nullptr;
  state_->console.Open(title, dialog ? dialog->windowIcon() : QIcon(), std::move(closed));
  // The dialog's keys (F1, F2, F5, ...) work in its console too.
  state_->console.SetKeys(
      [window = QPointer<QtDialogWindow>(dynamic_cast<QtDialogWindow*>(beside))](
          const QKeyEvent& event) { return window && window->TriggerAccelerator(event); });
  if (!first || !dialog) return;
  QWidget* console = state_->console.window();
  const QPoint offset = state_->windowOffset;
  PlaceConsoleBeside(dialog, console, offset);
  // Once the window manager has framed the dialog (within 3 s), place both
  // again with the frames it told.
  auto* watch = new QTimer(console);
  watch->setInterval(50);
  QObject::connect(
      watch, &QTimer::timeout,
      [watch, dialog = QPointer<QWidget>(dialog), console, offset, ticks = 0]() mutable {
        const bool framed =
            dialog && dialog->windowHandle() && !dialog->windowHandle()->frameMargins().isNull();
        if (framed) PlaceConsoleBeside(dialog, console, offset);
        if (framed || !dialog || ++ticks > 60) watch->deleteLater();
      });
  watch->start();
}

void QtDesktop::CloseLogConsole() {
  state_->console.Close();
}

void QtDesktop::ShowLogConsole(bool show) {
  state_->console.Show(show);
}

bool QtDesktop::IsLogConsoleVisible() {
  return state_->console.IsVisible();
}

void QtDesktop::WhenAskedToShow(std::function<void()> raise) {
  state_->raise = std::move(raise);
}

void QtDesktop::OffsetWindows(int steps) {
  constexpr int kStep = 32;
  state_->windowOffset = QPoint(steps * kStep, steps * kStep);
}

namespace {

// The write end of the pipe that turns the end signals into an event of the
// windows' thread; -1 until the first WhenAskedToEnd.
int g_endSignalFd = -1;

void OnEndSignal(int signal) {
  // A second signal, while the first is handled, ends the process at once.
  std::signal(signal, SIG_DFL);
  const char byte = static_cast<char>(signal);
  const int saved = errno;
  [[maybe_unused]] ssize_t n = write(g_endSignalFd, &byte, 1);
  errno = saved;
}

// Closes whatever modal window runs (a message box, the file dialog, the
// About box), innermost first, so that the program's own end can proceed.
void CloseModalWindows() {
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    QApplication::processEvents();
    if (QApplication::activeModalWidget() == modal) return;  // it would not close
  }
}

}  // namespace

void QtDesktop::WhenAskedToEnd(std::function<void()> end) {
  state_->end = std::move(end);
  if (state_->endSignals || !state_->end) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  state_->endSignalRead = fds[0];
  g_endSignalFd = fds[1];
  state_->endSignals = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
  QObject::connect(state_->endSignals.get(), &QSocketNotifier::activated, [this] {
    char bytes[16];
    while (read(state_->endSignalRead, bytes, sizeof bytes) > 0) {
    }
    CloseModalWindows();
    if (state_->end) state_->end();
  });
  struct sigaction action = {};
  action.sa_handler = &OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void QtDesktop::ListenForLaterStarts(SingleInstance& instance) {
  if (instance.ListeningFd() < 0) return;
  state_->laterStarts =
      std::make_unique<QSocketNotifier>(instance.ListeningFd(), QSocketNotifier::Read);
  QObject::connect(state_->laterStarts.get(), &QSocketNotifier::activated, [this, &instance] {
    if (instance.TakeRequests() > 0 && state_->raise) state_->raise();
  });
}
