#pragma once
// What a menu shows once it is open, for tests that open it as a user does: each entry's
// height, and whether a mark stands where a check box would (the first 44 px of the entry)
// or at the entry's end. Also: opening a menu that runs its own loop, looking, closing it.

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <cstdlib>
#include <functional>

struct MenuLook {
  QStringList texts;
  QList<int> heights;
  QList<bool> markedAtStart;
  QList<bool> markedAtEnd;
};

inline MenuLook lookAtMenu(QMenu* menu) {
  MenuLook look;
  const QImage img = menu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const auto inked = [&img](const QRect& area, const QColor& bg) {
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c = img.pixelColor(x, y);
        if (std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) +
                std::abs(c.blue() - bg.blue()) >
            60)
          return true;
      }
    return false;
  };
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const QRect r = menu->actionGeometry(a);
    const QColor bg = img.pixelColor(r.right() - 4, r.center().y());
    look.texts << a->text();
    look.heights << r.height();
    look.markedAtStart << inked(QRect(r.left() + 4, r.top() + 4, 40, r.height() - 8), bg);
    look.markedAtEnd << inked(QRect(r.right() - 40, r.top() + 4, 32, r.height() - 8), bg);
  }
  return look;
}

// Runs open (which may block in the menu's own loop, or pop the menu up and return) and
// answers what the menu showed once it was up; the menu is closed again.
inline MenuLook openAndLook(const std::function<void()>& open) {
  MenuLook look;
  bool looked = false;
  QTimer::singleShot(300, [&look, &looked] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      look = lookAtMenu(menu);
      menu->close();
    }
    looked = true;
  });
  open();
  while (!looked) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return look;
}
