/*
 * Keeps one QSystemTrayIcon per window and id in a map and turns its activations into messages for
 * that window. Shell_NotifyIcon adds and removes the entries, and the two lookups at the end read
 * the same map. The map owns the icons, so erasing an entry also ends the connection through which
 * its clicks reach the window.
 */
#include "platform/qt/tray_icon.h"

#include <QSystemTrayIcon>
#include <map>
#include <memory>
#include <utility>

#include "platform/qt/desktop_services.h"
#include "platform/qt/dialog.h"
#include "platform/qt/qt_internal.h"

namespace {

using IconKey = std::pair<const CDialog*, UINT>;

// Built on first use, so the map exists whichever caller comes first.
std::map<IconKey, std::unique_ptr<QSystemTrayIcon>>& Icons() {
  static std::map<IconKey, std::unique_ptr<QSystemTrayIcon>> icons;
  return icons;
}

// Qt reports a click once per click; the dialog expects the button's release.
UINT MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return WM_LBUTTONUP;
    case QSystemTrayIcon::Context:
      return WM_RBUTTONUP;
    case QSystemTrayIcon::DoubleClick:
      return WM_LBUTTONDBLCLK;
    // Zero means no message: the handler then sends nothing, for example on a middle click.
    default:
      return 0;
  }
}

}  // namespace

BOOL Shell_NotifyIcon(UINT message, NOTIFYICONDATA* data) {
  const IconKey key{data->hWnd, data->uID};
  if (message == NIM_DELETE) return Icons().erase(key) ? TRUE : FALSE;
  // A second add for the same window and id fails and leaves the first icon untouched.
  if (message != NIM_ADD || Icons().count(key)) return FALSE;
  auto icon = std::make_unique<QSystemTrayIcon>();
  if (data->uFlags & NIF_ICON) icon->setIcon(ToQIcon(data->hIcon));
  if (data->uFlags & NIF_TIP) icon->setToolTip(QString::fromUtf8(data->szTip));
  if (data->uFlags & NIF_MESSAGE) {
    // Copied out of the record, because a click arrives long after this call and the caller's
    // record may be gone by then.
    CDialog* window = data->hWnd;
    const UINT callback = data->uCallbackMessage;
    const UINT id = data->uID;
    QObject::connect(icon.get(), &QSystemTrayIcon::activated,
                     [window, callback, id](QSystemTrayIcon::ActivationReason reason) {
                       if (UINT mouse = MouseMessageOf(reason)) {
                         window->SendMessage(callback, id, static_cast<LPARAM>(mouse));
                       }
                     });
  }
  const bool available = Desktop().NotificationAreaAvailable();
  if (available) icon->show();
  // Stored even when the result is FALSE for want of a notification area, so a later NIM_DELETE
  // still finds the entry.
  Icons()[key] = std::move(icon);
  return available ? TRUE : FALSE;
}

bool IsNotifyIconShown(const CDialog* window, UINT id) {
  return Icons().count({window, id}) != 0;
}

// For the driver: the icon object of (window, id), or null.
QSystemTrayIcon* NotifyIconObject(const CDialog* window, UINT id) {
  auto it = Icons().find({window, id});
  return it == Icons().end() ? nullptr : it->second.get();
}
