/*
 * Offers the Win32 menu calls on top of a QMenu. CreatePopupMenu must come first, as the other
 * members return false without a menu; after DestroyMenu it can be called again.
 */
#include "platform/qt/menu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "platform/qt/dialog.h"
#include "platform/qt/qt_internal.h"

struct CMenu::Impl {
  QMenu menu;
};

CMenu::CMenu() = default;

CMenu::~CMenu() = default;

bool CMenu::CreatePopupMenu() {
  if (impl_) return false;
  impl_ = std::make_unique<Impl>();
  return true;
}

bool CMenu::AppendMenu(UINT, UINT id, const char* text) {
  if (!impl_) return false;
  QAction* action = impl_->menu.addAction(QString::fromUtf8(text));
  // The id travels with the action and comes back as the command.
  action->setData(id);
  return true;
}

bool CMenu::TrackPopupMenu(UINT, int x, int y, CDialog* owner) {
  if (!impl_) return false;
  if (g_popupShownHook) {
    // Cleared before it runs, so it serves one menu and may itself set the next hook.
    auto hook = std::move(g_popupShownHook);
    g_popupShownHook = nullptr;
    hook(impl_->menu);
  }
  QAction* chosen = impl_->menu.exec(QPoint(x, y));
  if (chosen && owner) {
    owner->SendMessage(WM_COMMAND, MAKEWPARAM(chosen->data().toUInt(), BN_CLICKED), 0);
  }
  return true;
}

bool CMenu::DestroyMenu() {
  if (!impl_) return false;
  impl_.reset();
  return true;
}

bool GetCursorPos(POINT* point) {
  const QPoint position = QCursor::pos();
  point->x = position.x();
  point->y = position.y();
  return true;
}
