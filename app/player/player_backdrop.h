#pragma once
// PlayerBackdrop: the player screen's painted background in its artwork's colours: a fill
// of the sheet colour with rounded top corners and two soft radial glows (a lighter shade
// of it top left, the second colour bottom right). The colours follow PlayerTint and
// cross-fade over 600 ms whenever they change; in full screen they fade to black and the
// glows go out. The player's content is laid over it as its child. UI thread.

#include "ui/theme.h"

#include <QColor>
#include <QImage>
#include <QWidget>

class QVariantAnimation;
template <class> struct TestAccess;

// The untinted sheet colour: white at 5 % over the surface in a dark scheme, the surface
// itself in a light one.
QColor playerSurfaceColor(const ColorScheme& scheme);
// c made readable (WCAG 4.5:1) on the backdrop's colours out of full screen.
QColor readableOnBackdrop(const QColor& c);
// The palette of the player's tinted scheme while PlayerTint has one.
std::optional<QPalette> playerPalette();
// Gives a widget and everything in it the player's tinted scheme while PlayerTint has one,
// else the application's palette back (see spreadPalette).
void applyPlayerTheme(QWidget* widget);

class PlayerBackdrop : public QWidget {
  Q_OBJECT
public:
  explicit PlayerBackdrop(QWidget* parent = nullptr);

  void setFullScreen(bool on);
  bool fullScreen() const { return fullScreen_; }
  // The colours being faded to (base, alt).
  QColor targetBase() const { return toBase_; }
  QColor targetAlt() const { return toAlt_; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  template <class> friend struct ::TestAccess;
  void retarget();
  // The colours and glows over box, square-cornered.
  void paintSheet(QPainter& p, const QRectF& box) const;

  // The painted sheet, kept: the widgets laid over it repaint several times a second, and
  // each repaint of theirs paints the part of the backdrop under them again. Its glows are
  // soft enough to be kept at a quarter of the size and drawn scaled: a window-sized sheet
  // took as much memory as the rest of the player screen's pictures together.
  QImage sheet_;
  QImage band_;  // the top rows, rounded corners and all, at full size
  QColor sheetBase_, sheetAlt_;
  bool sheetFullScreen_ = false;

  QVariantAnimation* fade_;
  QColor fromBase_, fromAlt_, toBase_, toAlt_, base_, alt_;
  bool fullScreen_ = false;
};
