/*
 * Builds the small widgets and palettes of the player's sheets from scheme(), which prefers the
 * player's published theme to the application's current one. Colours are read when a function is
 * called and written into the widget's palette or style sheet, so a later change of tint does not
 * reach widgets already made.
 */
#include "player/player_sheet_style.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include "player/player_icons.h"
#include "player/player_tint.h"

namespace playersheet {

ColorScheme scheme() { return PlayerTint::themeOf().value_or(Theme::current()); }

SheetSize size(double maxFraction, double fraction) {
  SheetSize s;
  s.maxFraction = maxFraction;
  s.fraction = fraction;
  s.color = PlayerTint::sheet();
  return s;
}

void applyPalette(QWidget* content) {
  content->setPalette(Theme::palette(scheme()));
  content->setAutoFillBackground(false);
}

// Reaches the descendants that exist at the time of the call, at any depth, so it belongs after
// the content has been filled.
void spreadPalette(QWidget* content) {
  const QPalette pal = Theme::palette(scheme());
  for (QWidget* w : content->findChildren<QWidget*>()) spreadPaletteTo(w, pal);
}

QFont scaled(const QFont& base, double factor, QFont::Weight weight) {
  QFont f = base;
  // A font sized in pixels reports a point size of -1; it keeps its size and takes just the
  // weight.
  if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
  f.setWeight(weight);
  return f;
}

QLabel* label(const QString& text, QWidget* parent, double scale, QFont::Weight weight,
              std::optional<QColor> color) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setFont(scaled(l->font(), scale, weight));
  const QColor c = color.value_or(scheme().onSurface);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(c)));
  return l;
}

QToolButton* iconButton(uint codePoint, const QColor& color, int iconSize, QWidget* parent,
                        const QString& tooltip) {
  return iconButton(new QToolButton(parent), codePoint, color, iconSize, tooltip);
}

QToolButton* iconButton(QToolButton* b, uint codePoint, const QColor& color, int iconSize,
                        const QString& tooltip) {
  b->setAutoRaise(true);
  b->setIcon(PlayerIcons::icon(codePoint, color, iconSize));
  b->setIconSize(QSize(iconSize, iconSize));
  b->setCursor(Qt::PointingHandCursor);
  // Reached with Tab but not by a click, so pressing the button leaves the keyboard focus where it
  // was.
  b->setFocusPolicy(Qt::TabFocus);
  if (!tooltip.isEmpty()) {
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
  }
  return b;
}

QWidget* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(
      QStringLiteral("background: %1; border: none;").arg(cssColor(scheme().outlineVariant)));
  return line;
}

}  // namespace playersheet
