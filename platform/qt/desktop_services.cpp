/*
 * Maps platform-style calls onto Qt and the C library. Desktop() picks the object that answers:
 * the installed one, or else a RealDesktop built on first use. GetTempPathA and ShellExecuteA ask
 * it anew on each call, so a swap takes effect at the next one. PathFileExistsA looks at the file
 * system directly.
 */
#include "platform/qt/desktop_services.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QUrl>
#include <cstdlib>
#include <cstring>

#include "platform/qt/qt_internal.h"

namespace {

// Qt's file dialog takes "Description (pattern)" entries.
QStringList NameFilters(const std::string& filter) {
  // "Text files|*.txt|All (*.*)|*.*||" gives "Text files (*.txt)" and "All (*.*)": a description
  // that already has a bracket is kept as it stands, and the empty entry ends the list. A last
  // description without a pattern is dropped.
  QStringList entries = QString::fromStdString(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < entries.size(); i += 2) {
    if (entries[i].isEmpty()) break;
    filters << (entries[i].contains('(') ? entries[i] : entries[i] + " (" + entries[i + 1] + ")");
  }
  return filters;
}

class RealDesktop : public DesktopServices {
 public:
  std::string TemporaryDirectory() override {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps dir.back() below valid.
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
  }

  void OpenWithDefaultHandler(const std::string& path) override {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  }

  bool AskSaveFileName(CDialog* owner, const SaveFileRequest& request, std::string* path) override {
    QFileDialog dialog(WindowOf(owner));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    dialog.setNameFilters(NameFilters(request.filter));
    // Qt asks before overwriting by default, so the option is the inverse of the flag.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & OFN_OVERWRITEPROMPT));
    if (!request.initialName.empty())
      dialog.selectFile(QString::fromStdString(request.initialName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *path = dialog.selectedFiles().first().toStdString();
    return true;
  }

  int ShowMessageBox(CDialog* owner, const std::string& text, const std::string& caption,
                     UINT) override {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, WindowOf(owner));
    box.exec();
    return IDOK;
  }

  bool NotificationAreaAvailable() override { return QSystemTrayIcon::isSystemTrayAvailable(); }
};

DesktopServices* g_testDesktop = nullptr;

}  // namespace

DesktopServices& Desktop() {
  static RealDesktop real;
  return g_testDesktop ? *g_testDesktop : real;
}

void SetDesktopForTesting(DesktopServices* services) {
  // Null brings the real desktop back.
  g_testDesktop = services;
}

unsigned GetTempPathA(unsigned bufferSize, char* buffer) {
  const std::string dir = Desktop().TemporaryDirectory();
  if (dir.empty()) return 0;
  // On success the result is below bufferSize: "/tmp/" in a buffer of 6 returns 5. With a buffer
  // of 5 it returns 6, counting the zero byte, and leaves the buffer untouched.
  if (dir.size() + 1 > bufferSize) return static_cast<unsigned>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<unsigned>(dir.size());
}

bool PathFileExistsA(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

void ShellExecuteA(CDialog*, const char*, const char* file, const char*, const char*, int) {
  Desktop().OpenWithDefaultHandler(file);
}
