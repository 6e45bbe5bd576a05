/*
 * Keeps one set of images per resource id until the process ends, so the handles given out stay
 * valid.
 */
#include "platform/qt/icon.h"

#include <QIcon>
#include <QPixmap>
#include <map>
#include <memory>

#include "platform/qt/qt_internal.h"

namespace {

std::map<int, std::unique_ptr<IconImages>>& Loaded() {
  static std::map<int, std::unique_ptr<IconImages>> icons;
  return icons;
}

}  // namespace

HICON LoadIcon(const IconResource& resource) {
  // A new id gets a null slot, filled below; a known id keeps its first images.
  auto& slot = Loaded()[resource.id];
  if (!slot) {
    slot = std::make_unique<IconImages>();
    for (const std::string& path : resource.imagePaths) {
      slot->icon.addFile(QString::fromStdString(path));
    }
  }
  return slot.get();
}

HICON LoadedIcon(int id) {
  // Unlike operator[], find adds no empty slot.
  auto it = Loaded().find(id);
  return it == Loaded().end() ? nullptr : it->second.get();
}
