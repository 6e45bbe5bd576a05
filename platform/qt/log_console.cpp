#include "platform/qt/log_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/qt/dialog.h"
#include "platform/qt/qt_internal.h"
#include "platform/qt/terminal_text.h"
#include "platform/qt/win_app.h"

namespace {

class ConsoleWindow : public QPlainTextEdit {
 public:
  ConsoleWindow() {
    setReadOnly(true);
    setWordWrapMode(QTextOption::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setMaximumBlockCount(0);
    resize(640, 300);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Closing the console ends the program: the main window is asked to
    // close, so the program ends the way it always does.
    event->ignore();
    QTimer::singleShot(0, [] {
      CWinApp* app = AfxGetApp();
      if (app && app->m_pMainWnd && app->m_pMainWnd->HasWindow()) {
        app->m_pMainWnd->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
      }
    });
  }
};

QString Decode(const std::string& bytes) {
  QStringDecoder decoder("Shift_JIS", QStringDecoder::Flag::Stateless);
  if (!decoder.isValid()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

struct Console {
  std::unique_ptr<ConsoleWindow> window;
  TerminalText screen;
  int readFd = -1;
  int savedStdout = -1;
  int savedStderr = -1;
  std::unique_ptr<QSocketNotifier> notifier;

  void Render() {
    QTextDocument* document = window->document();
    const auto& lines = screen.lines();
    size_t first = screen.everythingChanged() ? 0 : screen.firstChangedLine();
    if (first >= lines.size()) return;
    QString tail;
    for (size_t i = first; i < lines.size(); ++i) {
      if (i > first) tail += '\n';
      tail += Decode(lines[i]);
    }
    QTextCursor cursor(document);
    const QTextBlock block = document->findBlockByNumber(int(first));
    if (block.isValid()) {
      cursor.setPosition(block.position());
    } else {
      cursor.movePosition(QTextCursor::End);
      tail.prepend('\n');
    }
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(tail);
    screen.ClearChanged();
    window->verticalScrollBar()->setValue(window->verticalScrollBar()->maximum());
  }

  void Drain() {
    if (readFd < 0) return;
    char buffer[16384];
    bool any = false;
    for (;;) {
      const ssize_t n = read(readFd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      Echo(buffer, size_t(n));
      screen.Write(std::string_view(buffer, size_t(n)));
      any = true;
    }
    if (any) Render();
  }

  void Echo(const char* bytes, size_t size) const {
    if (savedStdout < 0) return;
    while (size > 0) {
      const ssize_t n = write(savedStdout, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes += n;
      size -= size_t(n);
    }
  }
};

// Made once and kept to the end of the process, like the application
// object: its window must never be destroyed after Qt's own statics.
Console& TheConsole() {
  static Console* console = new Console;
  return *console;
}

}  // namespace

bool AllocLogConsole(const char* title) {
  Console& console = TheConsole();
  if (!console.window) {
    console.window = std::make_unique<ConsoleWindow>();
    // Beside the main window: just below it.
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd && app->m_pMainWnd->window()) {
      const QRect main = WindowOf(app->m_pMainWnd)->frameGeometry();
      console.window->move(main.left(), main.bottom() + 8);
    }
  }
  console.window->setWindowTitle(QString::fromUtf8(title));
  console.window->show();
  if (console.readFd >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  std::fflush(stdout);
  std::fflush(stderr);
  console.savedStdout = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  console.savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  dup2(fds[1], STDOUT_FILENO);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  console.readFd = fds[0];
  console.notifier = std::make_unique<QSocketNotifier>(console.readFd, QSocketNotifier::Read);
  QObject::connect(console.notifier.get(), &QSocketNotifier::activated,
                   [] { TheConsole().Drain(); });
  return true;
}

void FreeLogConsoleStreams() {
  Console& console = TheConsole();
  if (console.readFd < 0) return;
  console.Drain();
  std::fflush(stdout);
  std::fflush(stderr);
  if (console.savedStdout >= 0) dup2(console.savedStdout, STDOUT_FILENO);
  if (console.savedStderr >= 0) dup2(console.savedStderr, STDERR_FILENO);
  // Whatever was written between the drain and the switch is still in the
  // pipe: pass it on before the pipe goes.
  console.Drain();
  console.notifier.reset();
  close(console.readFd);
  console.readFd = -1;
  if (console.savedStdout >= 0) close(console.savedStdout);
  if (console.savedStderr >= 0) close(console.savedStderr);
  console.savedStdout = console.savedStderr = -1;
  if (console.window) console.window->hide();
}

void ShowLogConsole(bool show) {
  Console& console = TheConsole();
  if (!console.window) return;
  console.window->setVisible(show);
}

bool IsLogConsoleVisible() {
  Console& console = TheConsole();
  return console.window && console.window->isVisible();
}

std::string LogConsoleText() {
  return TheConsole().screen.Text();
}

QWidget* LogConsoleWindow() {
  return TheConsole().window.get();
}

void DrainLogConsole() {
  TheConsole().Drain();
}
