#pragma once
// Small pieces the preset screen's own-library tabs share: their icons, plain and muted
// labels, flat text buttons, a row of an icon, two lines and a trailing control, and the
// removal of a column's rows. GUI thread.

#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace pm_icons {
inline constexpr unsigned kPreset = 0xEEA9, kPack = 0xF134, kPlaylist = 0xE03D, kCloud = 0xE2BD;
inline constexpr unsigned kCheck = 0xE156, kAdd = 0xE047, kDrag = 0xE945, kRemove = 0xE16A;
inline constexpr unsigned kPlay = 0xE037, kMore = 0xE5D4, kFolder = 0xE2A3, kChevron = 0xE5C8;
inline constexpr unsigned kImport = 0xE149;
}  // namespace pm_icons

// Plain text; scale below 1 also mutes its colour (second lines, notes).
QLabel* pmLabel(const QString& text, QWidget* parent = nullptr, double scale = 1.0);
QPushButton* pmTextButton(const QString& text, QWidget* parent = nullptr);
// An icon, then title over second line, then the trailing control (may be null).
QWidget* pmIconRow(unsigned icon, QWidget* title, QWidget* secondLine, QWidget* trailing,
                   QWidget* parent);
// Takes every row out of the column; they are deleted later, since one of their buttons may
// be what asked for the change.
void pmDropRows(QVBoxLayout* rows);
