#include "ui/app_menu.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

#include "ui/app_icons.h"
#include "ui/theme.h"

namespace {

constexpr uint kCheck = 0xE156;
constexpr int kCheckPx = 20;

// The application's style with taller entries and a check of our own in place of the box.
class MenuStyle : public QProxyStyle {
public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator)
      return s;
    // The style widens the check column with the entry's height; the text keeps its room.
    s.rwidth() += std::max(0, AppMenu::kItemHeight - s.height());
    s.setHeight(std::max(s.height(), AppMenu::kItemHeight));
    // Room at the end for the check of an entry whose icon stands where the box would.
    if (item->checkType != QStyleOptionMenuItem::NotCheckable && !item->icon.isNull())
      s.rwidth() += kCheckPx + 12;
    return s;
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->checkType == QStyleOptionMenuItem::NotCheckable) {
      QProxyStyle::drawControl(element, option, p, widget);
      return;
    }
    QStyleOptionMenuItem plain(*item);
    plain.checkType = QStyleOptionMenuItem::NotCheckable;
    plain.checked = false;
    QProxyStyle::drawControl(element, &plain, p, widget);
    if (!item->checked) return;
    const QRect r = item->rect;
    const int y = r.center().y() - kCheckPx / 2 + 1;
    // Where the box would be; at the end when the entry's icon stands there.
    const QRect at = item->icon.isNull() ? QRect(r.left() + 12, y, kCheckPx, kCheckPx)
                                         : QRect(r.right() - 12 - kCheckPx, y, kCheckPx, kCheckPx);
    AppIcons::paint(*p, QStyle::visualRect(item->direction, r, at), kCheck, Theme::current().primary);
  }
};

QStyle* menuStyle() {
  static MenuStyle* style = [] {
    auto* s = new MenuStyle;
    s->setParent(qApp);
    return s;
  }();
  return style;
}

}  // namespace

AppMenu::AppMenu(QWidget* parent) : QMenu(parent) { setStyle(menuStyle()); }
