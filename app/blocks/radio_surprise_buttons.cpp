/*
 * Builds a row of three round icon buttons whose clicks run callbacks held in a PlayActions value.
 * The constructor creates and wires the buttons once. After that setActions only swaps the stored
 * callbacks and shows, hides or enables the buttons to match.
 */
#include "blocks/radio_surprise_buttons.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "l10n/app_localizations.h"
#include "ui/app_icons.h"
#include "ui/theme.h"

namespace {
constexpr uint kPlayAllIcon = 0xE05F;
constexpr uint kRadioIcon = 0xE03E;
constexpr uint kSurpriseIcon = 0xE65F;
}  // namespace

RadioSurpriseButtons::RadioSurpriseButtons(bool compact, QWidget* parent)
    : QWidget(parent), compact_(compact) {
  const AppLocalizations& t = l10n();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(compact ? 10 : 18);
  playAll_ = makeButton(kPlayAllIcon, t.commonPlayAll());
  radio_ = makeButton(kRadioIcon, t.searchRadio() + QStringLiteral(" — ") + t.searchRadioTooltip());
  surprise_ = makeButton(kSurpriseIcon,
                         t.searchSurprise() + QStringLiteral(" — ") + t.searchSurpriseTooltip());
  // Short names for screen readers; the tooltips say more.
  playAll_->setAccessibleName(t.commonPlayAll());
  radio_->setAccessibleName(t.searchRadio());
  surprise_->setAccessibleName(t.searchSurprise());
  row->addWidget(playAll_);
  row->addWidget(radio_);
  row->addWidget(surprise_);
  // The handlers read actions_ at the moment of the click, so setActions can replace the callbacks
  // without reconnecting. An empty one is skipped.
  connect(playAll_, &QToolButton::clicked, this, [this] {
    if (actions_.playAll) actions_.playAll();
  });
  connect(radio_, &QToolButton::clicked, this, [this] {
    if (actions_.radio) actions_.radio();
  });
  connect(surprise_, &QToolButton::clicked, this, [this] {
    if (actions_.surprise) actions_.surprise();
  });
  // Starts with no actions, so Play all is hidden and the other two disabled until the owner
  // supplies some. It must follow the three makeButton calls, as setActions uses all the pointers.
  setActions({});
}

QToolButton* RadioSurpriseButtons::makeButton(uint icon, const QString& tooltip) {
  const ColorScheme& s = Theme::current();
  const int side = compact_ ? 32 : 40;
  const int iconPx = compact_ ? 18 : 21;
  auto* b = new QToolButton(this);
  b->setFixedSize(side, side);
  b->setIconSize(QSize(iconPx, iconPx));
  QIcon i;
  i.addPixmap(AppIcons::pixmap(icon, s.onSecondaryContainer, iconPx, 2.0), QIcon::Normal);
  // The disabled picture is supplied explicitly, which keeps Qt from deriving its own greyed
  // version.
  i.addPixmap(AppIcons::pixmap(icon, withOpacity(s.onSurface, 0.38), iconPx, 2.0), QIcon::Disabled);
  b->setIcon(i);
  b->setToolTip(tooltip);
  b->setCursor(Qt::PointingHandCursor);
  // A radius of half the side makes the square a circle: 40 px gives 20, 32 px gives 16.
  b->setStyleSheet(
      QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }"
                     "QToolButton:hover { background: %3; }"
                     "QToolButton:disabled { background: %4; }")
          .arg(cssColor(s.secondaryContainer))
          .arg(side / 2)
          .arg(cssColor(s.secondaryContainer.darker(108)),
               cssColor(withOpacity(s.onSurface, 0.08))));
  return b;
}

void RadioSurpriseButtons::setActions(const PlayActions& actions) {
  actions_ = actions;
  playAll_->setVisible(bool(actions.playAll));
  radio_->setEnabled(bool(actions.radio));
  surprise_->setEnabled(bool(actions.surprise));
}
