#include "platform/qt/log_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/text_catalogue.h"
#include "platform/write_all.h"

namespace {

constexpr int kPipeBytes = 1 << 20;
constexpr int kMargin = 4;

}  // namespace

QString DecodeConsoleLine(const std::string& bytes) {
  const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(view);
  // For example, the bytes 83 41 are a katakana letter in Shift_JIS, but 83 cannot start a UTF-8
  // character, so such a line goes on to the second decoder.
  if (!utf8.hasError()) return text;
  QStringDecoder sjis("Shift_JIS", QStringDecoder::Flag::Stateless);
  // Not every Qt build has a Shift_JIS codec; Latin-1 maps each byte to a character, so the line
  // still shows.
  if (!sjis.isValid()) return QString::fromLatin1(view);
  return sjis.decode(view);
}

// Draws the visible lines of the screen; a range of whole lines can be
// selected with the mouse and copied (Ctrl+C, or the context menu).
class LogConsole::View : public QAbstractScrollArea {
 public:
  explicit View(const TerminalText& screen) : screen_(screen) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    viewport()->setCursor(Qt::IBeamCursor);
    resize(640, 300);
  }

  std::function<void()> closed;
  std::function<bool(const QKeyEvent&)> keys;

  // The screen changed: new ranges, and the view follows the last line.
  void Changed(size_t droppedLines) {
    if (selection_) {
      // Selected lines move up with the drop, and go with it.
      const auto shift = [&](size_t line) { return line > droppedLines ? line - droppedLines : 0; };
      selection_ = {shift(selection_->first), shift(selection_->second)};
    }
    const auto& lines = screen_.lines();
    // Measures only the changed lines. The width never shrinks, even when the widest line has been
    // dropped.
    for (size_t i = screen_.firstChangedLine(); i < lines.size(); ++i) {
      widestLine_ = std::max(widestLine_, lines[i].size());
    }
    const int lineHeight = fontMetrics().lineSpacing();
    // A viewport 300 high with lines of 17 shows (300 - 8) / 17 = 17 whole lines; 100 lines then
    // scroll from 0 to 83.
    const int visible = std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight);
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setRange(0, std::max(0, int(lines.size()) - visible));
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    horizontalScrollBar()->setRange(
        0, std::max(0, int(widestLine_) * fontMetrics().averageCharWidth() + 2 * kMargin -
                           viewport()->width()));
    viewport()->update();
  }

  QString Lines(size_t first, size_t last) const {
    QString text;
    const auto& lines = screen_.lines();
    // Both ends are included, and a last beyond the screen is cut to its final line.
    for (size_t i = first; i <= last && i < lines.size(); ++i) {
      if (i > first) text += '\n';
      text += DecodeConsoleLine(lines[i]);
    }
    return text;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    const auto& lines = screen_.lines();
    const int lineHeight = fontMetrics().lineSpacing();
    // The horizontal bar counts pixels, the vertical one lines.
    const int x = kMargin - horizontalScrollBar()->value();
    int y = kMargin;
    for (size_t i = size_t(verticalScrollBar()->value());
         i < lines.size() && y < viewport()->height(); ++i, y += lineHeight) {
      const bool selected = selection_ && i >= Low() && i <= High();
      if (selected) {
        painter.fillRect(0, y, viewport()->width(), lineHeight, palette().highlight());
      }
      painter.setPen(selected ? palette().highlightedText().color() : palette().text().color());
      // drawText wants the baseline, not the top of the line.
      painter.drawText(x, y + fontMetrics().ascent(), DecodeConsoleLine(lines[i]));
    }
  }

  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    Changed(0);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const size_t line = LineAt(event->position().toPoint());
    // The press sets the anchor; dragging moves only second, which may end up above it.
    selection_ = {line, line};
    viewport()->update();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!selection_ || !(event->buttons() & Qt::LeftButton)) return;
    selection_->second = LineAt(event->position().toPoint());
    viewport()->update();
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      Copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
      SelectAll();
    } else if (keys && keys(*event)) {
      return;
    } else {
      QAbstractScrollArea::keyPressEvent(event);
    }
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu menu;
    menu.addAction(QString::fromUtf8(Tr("&Copy")), [this] { Copy(); })
        ->setEnabled(selection_.has_value());
    menu.addAction(QString::fromUtf8(Tr("Select &all")), [this] { SelectAll(); });
    menu.exec(event->globalPos());
  }

  void closeEvent(QCloseEvent* event) override {
    // The window stays open until its owner hides it. The callback is queued so that it runs
    // outside this handler.
    event->ignore();
    if (closed) QTimer::singleShot(0, closed);
  }

 private:
  // Low and High need a selection; callers check for one first.
  size_t Low() const { return std::min(selection_->first, selection_->second); }
  size_t High() const { return std::max(selection_->first, selection_->second); }

  size_t LineAt(const QPoint& point) const {
    const int row = std::max(0, point.y() - kMargin) / fontMetrics().lineSpacing();
    const size_t line = size_t(verticalScrollBar()->value() + row);
    return std::min(line, screen_.lines().size() - 1);
  }

  void Copy() {
    if (selection_) QApplication::clipboard()->setText(Lines(Low(), High()));
  }

  void SelectAll() {
    selection_ = {0, screen_.lines().size() - 1};
    viewport()->update();
  }

  // Belongs to the LogConsole, which declares it before view_ and so destroys it after the view.
  const TerminalText& screen_;
  size_t widestLine_ = 0;                               // in bytes, of every line seen
  std::optional<std::pair<size_t, size_t>> selection_;  // anchor and end line
};

LogConsole::LogConsole() = default;

LogConsole::~LogConsole() {
  Close();
}

bool LogConsole::Open(const std::string& title, const QIcon& icon, std::function<void()> closed) {
  // Made here and not in the constructor, because a widget needs a running QApplication.
  if (!view_) view_ = std::make_unique<View>(screen_);
  view_->setWindowTitle(QString::fromStdString(title));
  view_->setWindowIcon(icon);
  view_->closed = std::move(closed);
  Show(true);
  if (readFd_ >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Lets Drain read until the pipe is empty without blocking. The write end still blocks, so
  // writers wait when the pipe is full.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  // Room for a whole reload's log while the windows' thread is busy.
  fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  // Text still buffered belongs to the old target and must leave before the switch.
  std::fflush(stdout);
  std::fflush(stderr);
  // The copies are numbered from 3 up, clear of the standard streams, and are not inherited by
  // programs started later. A failure leaves -1, which Echo and Close check for.
  savedStdout_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  savedStderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  dup2(fds[1], STDOUT_FILENO);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);
  // Into a pipe stdout would be buffered in blocks, so its text would come late and out of order
  // with stderr. Close leaves both unbuffered.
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
    // The notifier must go before its descriptor is closed, or it would watch a dead or reused
    // number.
    notifier_.reset();
    close(readFd_);
    readFd_ = -1;
    if (savedStdout_ >= 0) close(savedStdout_);
    if (savedStderr_ >= 0) close(savedStderr_);
    savedStdout_ = savedStderr_ = -1;
  }
  if (view_) view_->hide();
}

void LogConsole::SetKeys(std::function<bool(const QKeyEvent&)> keys) {
  if (view_) view_->keys = std::move(keys);
}

void LogConsole::Show(bool show) {
  if (!view_) return;
  if (!show) {
    // Hiding a window that is already hidden keeps the position saved before.
    if (view_->isVisible()) hiddenAt_ = view_->pos();
    view_->hide();
    return;
  }
  // Back where it was: a window manager may otherwise place it anew.
  if (hiddenAt_) view_->move(*hiddenAt_);
  hiddenAt_.reset();
  view_->show();
}

QWidget* LogConsole::window() const {
  return view_.get();
}

bool LogConsole::IsVisible() const {
  return view_ && view_->isVisible();
}

std::string LogConsole::Text() {
  Drain();
  return screen_.Text();
}

QString LogConsole::ShownText() {
  Drain();
  return view_ ? view_->Lines(0, screen_.lines().size() - 1) : QString();
}

void LogConsole::Drain() {
  if (readFd_ < 0) return;
  char buffer[16384];
  bool any = false;
  for (;;) {
    const ssize_t n = read(readFd_, buffer, sizeof buffer);
    // An empty pipe gives -1 with EAGAIN and ends the loop; an interrupted read is tried again.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    Echo(buffer, size_t(n));
    screen_.Write(std::string_view(buffer, size_t(n)));
    any = true;
  }
  if (!any) return;
  // The view needs the change marks, so they are cleared only after it has used them, once for all
  // the reads above.
  if (view_) view_->Changed(screen_.droppedLines());
  screen_.ClearChanged();
}

void LogConsole::Echo(const char* bytes, size_t size) const {
  if (savedStdout_ >= 0) WriteAll(savedStdout_, std::string_view(bytes, size));
}
