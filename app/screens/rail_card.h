#pragma once
// RailCard: one card of a Home rail, 110 px wide at rest: the artwork square with its marks
// (album badge, favourite star, on-this-device badge) or the "See all" box, the title in a
// two-line vertical marquee and the second line, a one-line marquee when the item asks for
// it, else cut with an ellipsis. The rail holds each card in a HoverGrow, which grows it
// under the mouse by resizing it; the card lays itself out at whatever size it is given.
// Presses go on to the rail. GUI thread.

#include <QWidget>

#include "screens/rail_view.h"

class ArtworkListImages;
class MarqueeText;

class RailCard : public QWidget {
  Q_OBJECT
public:
  static constexpr int kArtTop = 3;
  static constexpr int kTextGap = 6;
  static constexpr int kTitleLines = 2;

  RailCard(const RailItem& item, ArtworkListImages* images, QWidget* parent = nullptr);

  void setItem(const RailItem& item);
  const RailItem& item() const { return item_; }
  void setFocusMark(bool on);
  MarqueeText* title() const { return title_; }
  // Null unless the item's second line scrolls.
  MarqueeText* subtitle() const { return subtitle_; }

  static QFont titleFont(const QFont& base);
  static QFont subtitleFont(const QFont& base);

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* e) override;

private:
  QRectF artRect() const;
  QRect subtitleRect() const;
  void applyColours();
  void place();

  RailItem item_;
  ArtworkListImages* images_;
  MarqueeText* title_;
  MarqueeText* subtitle_ = nullptr;
  bool focusMark_ = false;
};
