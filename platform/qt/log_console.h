// The log console on Qt Widgets: a read-only window that shows what the
// process writes to stdout and stderr, as a terminal does (backspace,
// carriage return and line feed move the cursor; the last 10 000 lines stay),
// and echoes every byte to where stdout pointed before (the terminal the
// program was started from). A line that is valid UTF-8 shows as UTF-8, any
// other as Shift_JIS, the board's encoding. The window draws the lines it
// shows straight from the terminal's text and keeps no copy of them; lines
// can be selected with the mouse and copied. Included only by
// platform/qt/*.cpp.
//
// Open binds both streams to a pipe read on the windows' thread; Close binds
// them back (after passing on what the pipe still holds). One console binds
// the streams at a time.
#pragma once

#include <QIcon>
#include <QKeyEvent>
#include <QPoint>
#include <QSocketNotifier>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/qt/terminal_text.h"

class LogConsole {
 public:
  LogConsole();
  ~LogConsole();
  LogConsole(const LogConsole&) = delete;
  LogConsole& operator=(const LogConsole&) = delete;

  // Shows the window with title and icon and binds the streams (once; later
  // opens only show it). closed runs, on the windows' thread after the event,
  // when the user closes the window. False when the streams could not be
  // bound; the window shows all the same.
  bool Open(const std::string& title, const QIcon& icon, std::function<void()> closed);
  void Close();
  // keys gets the key presses the console itself has no use for (the
  // dialog's accelerators); it answers whether it took them.
  void SetKeys(std::function<bool(const QKeyEvent&)> keys);
  void Show(bool show);
  bool IsVisible() const;
  QWidget* window() const;
  // The lines as written and as shown (decoded), joined with "\n"; both read
  // the pipe first.
  std::string Text();
  QString ShownText();
  // Reads and shows whatever the pipe holds now (the event loop does this).
  void Drain();

 private:
  class View;
  void Echo(const char* bytes, size_t size) const;

  TerminalText screen_;
  std::unique_ptr<View> view_;
  int readFd_ = -1;
  int savedStdout_ = -1;
  int savedStderr_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::optional<QPoint> hiddenAt_;  // where the window was when hidden
};

// A line as text: UTF-8 when its bytes are valid UTF-8 (what people type, a
// URL given on the command line), else Shift_JIS (what the board sends).
QString DecodeConsoleLine(const std::string& bytes);
