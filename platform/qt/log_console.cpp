#include "platform/qt/log_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QFontDatabase>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTimer>
#include <cerrno>
#include <cstdio>

namespace {

constexpr int kPipeBytes = 1 << 20;

// A line as text: UTF-8 when its bytes are valid UTF-8 (what people type, a
// URL given on the command line), else Shift_JIS (what the board sends).
QString Decode(const std::string& bytes) {
  const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(view);
  if (!utf8.hasError()) return text;
  QStringDecoder sjis("Shift_JIS", QStringDecoder::Flag::Stateless);
  if (!sjis.isValid()) return QString::fromLatin1(view);
  return sjis.decode(view);
}

}  // namespace

class LogConsole::Window : public QPlainTextEdit {
 public:
  Window() {
    setReadOnly(true);
    setUndoRedoEnabled(false);  // a log is never undone, and the stack would keep every rewrite
    setWordWrapMode(QTextOption::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    resize(640, 300);
  }
  std::function<void()> closed;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (closed) QTimer::singleShot(0, closed);
  }
};

LogConsole::LogConsole() = default;

LogConsole::~LogConsole() {
  Close();
}

bool LogConsole::Open(const std::string& title, const QIcon& icon, std::function<void()> closed) {
  if (!window_) window_ = std::make_unique<Window>();
  window_->setWindowTitle(QString::fromStdString(title));
  window_->setWindowIcon(icon);
  window_->closed = std::move(closed);
  Show(true);
  if (readFd_ >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  // Room for a whole reload's log while the windows' thread is busy.
  fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  std::fflush(stdout);
  std::fflush(stderr);
  savedStdout_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  savedStderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  dup2(fds[1], STDOUT_FILENO);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  readFd_ = fds[0];
  notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
  return true;
}

void LogConsole::Close() {
  if (readFd_ >= 0) {
    Drain();
    std::fflush(stdout);
    std::fflush(stderr);
    if (savedStdout_ >= 0) dup2(savedStdout_, STDOUT_FILENO);
    if (savedStderr_ >= 0) dup2(savedStderr_, STDERR_FILENO);
    // Whatever was written between the drain and the switch is still in the
    // pipe: pass it on before the pipe goes.
    Drain();
    notifier_.reset();
    close(readFd_);
    readFd_ = -1;
    if (savedStdout_ >= 0) close(savedStdout_);
    if (savedStderr_ >= 0) close(savedStderr_);
    savedStdout_ = savedStderr_ = -1;
  }
  if (window_) window_->hide();
}

void LogConsole::Show(bool show) {
  if (!window_) return;
  if (!show) {
    if (window_->isVisible()) hiddenAt_ = window_->pos();
    window_->hide();
    return;
  }
  // Back where it was: a window manager may otherwise place it anew.
  if (hiddenAt_) window_->move(*hiddenAt_);
  hiddenAt_.reset();
  window_->show();
}

QWidget* LogConsole::window() const {
  return window_.get();
}

bool LogConsole::IsVisible() const {
  return window_ && window_->isVisible();
}

std::string LogConsole::Text() {
  Drain();
  return screen_.Text();
}

void LogConsole::Drain() {
  if (readFd_ < 0) return;
  char buffer[16384];
  bool any = false;
  for (;;) {
    const ssize_t n = read(readFd_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    Echo(buffer, size_t(n));
    screen_.Write(std::string_view(buffer, size_t(n)));
    any = true;
  }
  if (any) Render();
}

// Brings the window's blocks in line with the screen's lines: drops the
// lines the screen dropped and replaces the rest from the first changed one.
void LogConsole::Render() {
  if (!window_) return;
  QTextDocument* document = window_->document();
  const auto& lines = screen_.lines();
  const size_t first = screen_.firstChangedLine();
  const size_t dropped = screen_.droppedLines();
  const size_t shown = size_t(document->blockCount());
  QTextCursor cursor(document);
  if (dropped >= shown) {
    QString all;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i) all += '\n';
      all += Decode(lines[i]);
    }
    document->setPlainText(all);
  } else {
    if (first < lines.size()) {
      QString tail;
      for (size_t i = first; i < lines.size(); ++i) {
        if (i > first) tail += '\n';
        tail += Decode(lines[i]);
      }
      const QTextBlock block = document->findBlockByNumber(int(first + dropped));
      if (block.isValid()) {
        cursor.setPosition(block.position());
      } else {
        cursor.movePosition(QTextCursor::End);
        tail.prepend('\n');
      }
      cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      cursor.insertText(tail);
    }
    if (dropped > 0) {
      cursor.setPosition(0);
      cursor.setPosition(document->findBlockByNumber(int(dropped)).position(),
                         QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
  }
  screen_.ClearChanged();
  window_->verticalScrollBar()->setValue(window_->verticalScrollBar()->maximum());
}

void LogConsole::Echo(const char* bytes, size_t size) const {
  if (savedStdout_ < 0) return;
  while (size > 0) {
    const ssize_t n = write(savedStdout_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= size_t(n);
  }
}
