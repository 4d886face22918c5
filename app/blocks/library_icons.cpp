/*
 * Turns each LibraryIcon into a filled shape: pathText gives its path text, pathFor parses that
 * text and keeps the result, and paint fills it in one colour. The icon function renders through
 * the same paint, so pixmaps and directly painted icons share their shapes. tabRootTitle stands
 * apart and only builds a label.
 */
#include "blocks/library_icons.h"

#include "ui/app_icons.h"
#include "ui/icon_paths.h"

#include <QHash>
#include <QLabel>
#include <QPainter>

namespace {

// The switch has no default, so a compiler that checks enum switches can report a new icon without
// a path. The empty text at the end covers a value outside the enum.
const char* pathText(LibraryIcon icon) {
  switch (icon) {
    case LibraryIcon::remove:
      return "M6 7h12l-1 14H7z R4 4 16 2 R9 2 6 2";
    case LibraryIcon::favourite:
      return "M12 21 10.6 19.7C5.4 15 2 12 2 8.4 2 5.4 4.4 3 7.4 3c1.7 0 3.4.8 4.6 2.1C13.2 3.8 "
             "14.9 3 16.6 3 19.6 3 22 5.4 22 8.4c0 3.6-3.4 6.6-8.6 11.3z";
    case LibraryIcon::addToLibrary:
      return "M3 3h18v18H3z R5 5 14 14 R11 7 2 10 R7 11 4 2 R13 11 4 2";
    case LibraryIcon::inLibrary:
      return "M3 3h18v18H3z M10 16.4 6 12.4l1.4-1.4 2.6 2.6 6.6-6.6L18 8.4z";
    case LibraryIcon::dragHandle:
      return "R4 8 16 2 R4 14 16 2";
    case LibraryIcon::device:
      return "M2 4h20v13H2z R4 6 16 9 R8 19 8 2";
    case LibraryIcon::newFolder:
      return "M2 5h7l2 2h11v13H2z R4 9 16 9 R13 10 2 6 R10 12 3 2 R15 12 3 2";
    case LibraryIcon::rename:
      return "M3 17.2V21h3.8l11-11-3.8-3.8z M20.7 7 17 3.3l1.8-1.8 3.7 3.7z";
    case LibraryIcon::move:
      return "M2 5h7l2 2h11v13H2z R4 9 16 9 M10 12h4v-2l4 3.5-4 3.5v-2h-4z";
    case LibraryIcon::selectAll:
      return "R3 3 18 18 R5 5 14 14 M10 16.4 6 12.4l1.4-1.4 2.6 2.6 6.6-6.6L18 8.4z";
    case LibraryIcon::importFiles:
      return "M11 3h2v10l3.5-3.5 1.4 1.4L12 16.8 6.1 10.9l1.4-1.4L11 13z R4 19 16 2";
    case LibraryIcon::playlistFile:
      return "R3 6 12 2 R3 10 12 2 R3 14 8 2 O16 17 3 R17 5 2 12";
  }
  return "";
}

// Each icon is parsed on its first use. The cache has no lock, and the returned reference points
// into it: a later insert may move the entries, so use the reference before asking for another
// icon.
const QPainterPath& pathFor(LibraryIcon icon) {
  static QHash<int, QPainterPath> cache;
  auto it = cache.find(int(icon));
  if (it == cache.end()) it = cache.insert(int(icon), parseIconPath(pathText(icon)));
  return *it;
}

}  // namespace

QLabel* tabRootTitle(const QString& text, QWidget* parent) {
  auto* title = new QLabel(text, parent);
  title->setTextFormat(Qt::PlainText);
  title->setContentsMargins(16, 14, 16, 8);
  QFont f = title->font();
  // The size follows the label's own font: 10 pt becomes 15 pt.
  f.setPointSizeF(f.pointSizeF() * 1.5);
  f.setBold(true);
  title->setFont(f);
  return title;
}

namespace LibraryIcons {

void paint(QPainter& p, const QRectF& r, LibraryIcon icon, const QColor& color) {
  AppIcons::fillPath(p, r, pathFor(icon), color);
}

QIcon icon(LibraryIcon icon, const QColor& color, int size) {
  return AppIcons::paintedIcon(size, [&](QPainter& p, const QRectF& square) {
    paint(p, square, icon, color);
  });
}

}  // namespace LibraryIcons
