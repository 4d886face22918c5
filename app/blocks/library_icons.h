#pragma once
// The icons the library screens need beyond the shared set: delete, favourite heart, add to
// and in the library, drag handle, this device, new folder, rename, move, select all and
// import. Drawn from paths on the 24 x 24 grid of the shared icons. GUI thread.

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;

enum class LibraryIcon {
  remove,
  favourite,
  addToLibrary,
  inLibrary,
  dragHandle,
  device,
  newFolder,
  rename,
  move,
  selectAll,
  importFiles,
  playlistFile,
};

class QLabel;
class QWidget;
// The title of a tab's root page: large, bold, plain text.
QLabel* tabRootTitle(const QString& text, QWidget* parent);

namespace LibraryIcons {
void paint(QPainter& p, const QRectF& r, LibraryIcon icon, const QColor& color);
QIcon icon(LibraryIcon icon, const QColor& color, int size = 24);
}  // namespace LibraryIcons
