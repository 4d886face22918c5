#pragma once
// RailView: the horizontal strip of 110 px cards of the Home rails (recently played,
// featured, songs, trends). Each card is a RailCard in a HoverGrow, so it grows 3 % under the
// pointer, and its title glides in a two-line vertical marquee whenever it overflows. A
// "See all" card may end the strip.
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
class RailCard;
class QTimer;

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
  RailCard* card(int index) const;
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
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  struct Card;
  int visualIndex(int logical) const;
  int logicalAt(const QPoint& viewportPos) const;
  std::shared_ptr<Card> makeCard(const RailItem& item, double t);
  void relayout();
  void placeCards();
  void stepAnimations();

  std::vector<std::shared_ptr<Card>> cards_;  // in shown order, leaving ones included
  ArtworkListImages* images_;
  QTimer* frame_;  // runs while cards come and go
  int pressed_ = -1;
  int current_ = -1;
};
