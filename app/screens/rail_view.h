#pragma once
// RailView: the horizontal strip of 110 px cards of the Home rails (recently played,
// featured, songs, trends), painted from a list of items rather than built from a widget
// per card: the artwork square with its marks, the title and a second line. A card grows
// 3 % under the pointer (HoverGrow's motion); a title too long for its card glides on
// MarqueeText's course while the card is under the pointer or has the keyboard focus. A "See all" card may end the strip.
//
// setItems shows a list at once; animateTo moves to a new list as the recently played row
// does: cards that leave collapse and fade, cards that move are taken out and put in again,
// new cards grow in from zero width (rail_diff). Left and Right move the focused card,
// Enter or Space open it, as a click does. A screen reader reads it as a list of its cards
// (AccessibleItems). Artwork is decoded off the UI thread (ArtworkListImages). GUI thread.

#include <QAbstractScrollArea>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

#include "player/artwork_resolver.h"
#include "ui/accessible_roles.h"

class ArtworkListImages;
class QTimer;
class QVariantAnimation;

struct RailItem {
  QString key;
  QString title;
  QString subtitle;
  ArtworkRef art;
  bool albumBadge = false;
  bool star = false;
  bool localBadge = false;
  bool subtitleScrolls = false;  // else it is cut with an ellipsis
  bool seeAll = false;           // the "See all" card (its title is the label)
};

class RailView : public QAbstractScrollArea, public AccessibleItems {
  Q_OBJECT
public:
  static constexpr int kCard = 110;
  static constexpr int kGap = 12;
  static constexpr int kHeight = 175;
  static constexpr int kPadding = 16;

  explicit RailView(QWidget* parent = nullptr);
  ~RailView() override;

  void setItems(const QList<RailItem>& items);
  // Moves to the new list with the rail's animations.
  void animateTo(const QList<RailItem>& items);
  // The list as it stands (leaving cards not counted).
  QList<RailItem> items() const;
  int count() const;
  bool animating() const;

  // The card's box in viewport coordinates (for tests and the arrows).
  QRect cardRect(int index) const;
  int currentIndex() const { return current_; }
  // How much the card is grown under the mouse now (1.0 at rest).
  double cardScale(int index) const;
  void setCurrentIndex(int index);

  QSize sizeHint() const override;

  int accessibleItemCount() const override { return count(); }
  QString accessibleItemName(int index) const override;
  QRect accessibleItemRect(int index) const override;
  int accessibleCurrentItem() const override { return current_; }
  void activateAccessibleItem(int index) override;

signals:
  void activated(int index);

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  struct Card;
  int visualIndex(int logical) const;
  int logicalAt(const QPoint& viewportPos) const;
  void relayout();
  void setHovered(int logical);
  void restartGlide();
  void stepAnimations();
  void paintCard(QPainter& p, const Card& c, double x, bool focused) const;

  std::vector<std::shared_ptr<Card>> cards_;  // in shown order, leaving ones included
  ArtworkListImages* images_;
  QTimer* frame_;  // runs while cards animate or a title glides
  int hovered_ = -1;
  int pressed_ = -1;
  int current_ = -1;
  // The gliding title: its card's key, offset and phase.
  QString glideKey_;
  double glideOffset_ = 0.0;
  qint64 glideStart_ = 0;
};
