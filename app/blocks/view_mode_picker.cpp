#include "blocks/view_mode_picker.h"

#include <QScopedValueRollback>

#include "blocks/view_modes.h"
#include "l10n/app_localizations.h"
#include "ui/app_icons.h"
#include "ui/app_menu.h"
#include "ui/theme.h"

ViewModePicker::ViewModePicker(const QString& mode, std::function<void(const QString&)> onChange,
                               QWidget* parent)
    : QToolButton(parent), onChange_(std::move(onChange)) {
  setAutoRaise(true);
  setPopupMode(QToolButton::InstantPopup);
  setToolTip(l10n().browseViewMode());
  setStyleSheet(
      QStringLiteral("QToolButton { padding: 8px; } QToolButton::menu-indicator { image: none; }"));
  setMenu(new AppMenu(this));
  // Opened by the keys, the menu stands on the current mode: they start from it, and Return
  // keeps it. (Opened by the pointer, a highlight would hide the mode's check mark.)
  connect(menu(), &QMenu::aboutToShow, this, [this] {
    if (byPointer_) return;
    for (QAction* a : menu()->actions())
      if (a->isChecked()) menu()->setActiveAction(a);
  });
  setMode(mode);
}

void ViewModePicker::mousePressEvent(QMouseEvent* e) {
  // The menu runs its own loop inside the press.
  const QScopedValueRollback pointer(byPointer_, true);
  QToolButton::mousePressEvent(e);
}

void ViewModePicker::setMode(const QString& mode) {
  mode_ = mode;
  QIcon icon = AppIcons::icon(viewModeIcon(mode), Theme::current().onSurface, 22);
  // The list icon mirrors in right-to-left layouts.
  if (layoutDirection() == Qt::RightToLeft && viewModeIcon(mode) == viewModes().first().icon)
    icon = QIcon(icon.pixmap(22).transformed(QTransform().scale(-1, 1)));
  setIcon(icon);
  rebuildMenu();
}

void ViewModePicker::rebuildMenu() {
  const AppLocalizations& t = l10n();
  QMenu* m = menu();
  m->clear();
  const QString texts[] = {t.browseViewList(), t.browseViewGrid(), t.browseViewGridCompact()};
  for (int i = 0; i < viewModes().size(); ++i) {
    const QString value = viewModes()[i].value;
    QAction* a = m->addAction(texts[i]);
    a->setCheckable(true);
    a->setChecked(value == mode_);
    connect(a, &QAction::triggered, this, [this, value] {
      if (onChange_) onChange_(value);
    });
  }
}
