#pragma once
// The look the player's sheets share: the artwork-tinted colours while the player publishes
// a tint (PlayerTint), the application's scheme otherwise; the sheet's fill; a palette for
// their content; small labels and icon buttons in those colours. GUI thread.

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

#include "ui/modal_sheet.h"
#include "ui/theme.h"

class QLabel;
class QToolButton;
class QWidget;

namespace playersheet {

ColorScheme scheme();
// The sheet's fill (tinted when a tint is published) at the given height fraction limits.
SheetSize size(double maxFraction, double fraction = 0.0);
// Gives content the sheet's palette (text, buttons, highlights).
void applyPalette(QWidget* content);
// Gives content's descendants without a palette of their own the sheet's palette: the app's
// style sheet stops palettes from passing to children.
void spreadPalette(QWidget* content);
QFont scaled(const QFont& base, double factor, QFont::Weight weight = QFont::Normal);
QLabel* label(const QString& text, QWidget* parent, double scale = 1.0,
              QFont::Weight weight = QFont::Normal, std::optional<QColor> color = std::nullopt);
// A flat icon button in the player's icon set.
QToolButton* iconButton(uint codePoint, const QColor& color, int iconSize, QWidget* parent,
                        const QString& tooltip = {});
// The same look given to a button of another kind (a toggle); returns it.
QToolButton* iconButton(QToolButton* b, uint codePoint, const QColor& color, int iconSize,
                        const QString& tooltip = {});
QWidget* divider(QWidget* parent);

}  // namespace playersheet
