/*
 * Shows one item by mixing child widgets and painting: the title, and a second line that scrolls,
 * are marquee children, while paintEvent draws the artwork, badges, focus ring and a second line
 * that stays still. setItem decides which of the two forms the second line takes, then sets
 * colours and geometry. Every position derives from the current width, so a resize only needs
 * place().
 */
#include "screens/rail_card.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "l10n/app_localizations.h"
#include "blocks/library_item_delegate.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "ui/app_icons.h"
#include "ui/row_paint.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

namespace {

constexpr uint kRailAlbumIcon = 0xE019;
constexpr uint kRailStarIcon = 0xE838;
constexpr uint kSeeAllIcon = 0xE5C8;
const QColor kAmber(0xFF, 0xC1, 0x07);

}  // namespace

QFont RailCard::titleFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(13);
  f.setWeight(QFont::DemiBold);
  return f;
}

QFont RailCard::subtitleFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(11);
  return f;
}

RailCard::RailCard(const RailItem& item, ArtworkListImages* images, QWidget* parent)
    : QWidget(parent), images_(images) {
  title_ = new MarqueeText(QString(), Qt::Vertical, kTitleLines, this);
  title_->setStyleFont(titleFont(font()));
  setItem(item);
}

void RailCard::setItem(const RailItem& item) {
  item_ = item;
  title_->setLabel(item.seeAll ? l10n().statsSeeAll() : item.title);
  // The marquee exists only while the item asks for it; paintEvent takes its absence as the sign
  // to draw the text itself.
  if (item.subtitleScrolls && !subtitle_) {
    subtitle_ = new MarqueeText(QString(), Qt::Horizontal, 1, this);
    subtitle_->setStyleFont(subtitleFont(font()));
    subtitle_->setFixedHeight(int(std::ceil(subtitle_->lineHeight())));
    // A child created after its parent was shown stays hidden until it is shown explicitly.
    if (isVisible()) subtitle_->show();
  } else if (!item.subtitleScrolls && subtitle_) {
    delete subtitle_;
    subtitle_ = nullptr;
  }
  if (subtitle_) subtitle_->setLabel(item.subtitle);
  applyColours();
  place();
  update();
}

void RailCard::setFocusMark(bool on) {
  // The rail sets the mark on its cards at every animation step and scroll, so an unchanged value
  // must not cause a repaint.
  if (on == focusMark_) return;
  focusMark_ = on;
  update();
}

void RailCard::applyColours() {
  const ColorScheme& s = Theme::current();
  title_->setColor(s.onSurface);
  if (subtitle_) subtitle_->setColor(s.onSurfaceVariant);
}

// The side of the square is the card's width: at 110 px it spans from y 3 to y 113, and it grows
// with the card.
QRectF RailCard::artRect() const { return QRectF(0, kArtTop, width(), width()); }

QRect RailCard::subtitleRect() const {
  // QRect::bottom() is the last row inside the rectangle, hence the 1 added to get below it.
  const int top = title_->geometry().bottom() + 1;
  return QRect(0, top, width(), int(std::ceil(QFontMetricsF(subtitleFont(font())).height())));
}

void RailCard::place() {
  // At width 110 the artwork ends at 113 and the title starts at 119. The title must be placed
  // first, because subtitleRect() reads its geometry.
  const int titleTop = int(std::ceil(artRect().bottom())) + kTextGap;
  title_->setGeometry(0, titleTop, width(), title_->height());
  if (subtitle_) subtitle_->setGeometry(0, subtitleRect().top(), width(), subtitle_->height());
}

void RailCard::resizeEvent(QResizeEvent*) { place(); }

void RailCard::changeEvent(QEvent* e) {
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) {
    // The marquees are handed their colours and need them again after a theme change; paintEvent
    // reads the theme each time it runs.
    applyColours();
    update();
  }
  QWidget::changeEvent(e);
}

void RailCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const ColorScheme& s = Theme::current();
  const QRectF art = artRect();
  if (item_.seeAll) {
    QPainterPath box;
    box.addRoundedRect(art, 8, 8);
    p.fillPath(box, s.surfaceContainerHigh);
    AppIcons::paint(p, QRectF(art.center() - QPointF(18, 18), QSizeF(36, 36)), kSeeAllIcon,
                    s.onSurfaceVariant);
  } else {
    // The size asked for takes the screen's pixel ratio into account. While the image is null, the
    // placeholder is drawn.
    const QImage image =
        images_->image(item_.art, artworkPixelSize(art.size(), devicePixelRatioF()));
    if (image.isNull())
      paintArtworkPending(p, art, 8);
    else
      drawArtwork(p, art, image, ArtworkFit::Cover, 8);
    if (item_.albumBadge) {
      const QRectF badge(art.left() + 4, art.top() + 4, 20, 20);
      QPainterPath round;
      round.addRoundedRect(badge, 5, 5);
      p.fillPath(round, QColor(0, 0, 0, 120));
      AppIcons::paint(p, badge.adjusted(3, 3, -3, -3), kRailAlbumIcon, Qt::white);
    }
    if (item_.star)
      AppIcons::paint(p, QRectF(art.right() - 26, art.top() + 2, 24, 24), kRailStarIcon, kAmber);
    if (item_.localBadge) paintLocalBadge(p, QRectF(art.left() + 4, art.bottom() - 22, 18, 18));
  }
  if (focusMark_) {
    // The pen is centred on its path, so the inset of 1 px keeps the 2 px ring within the
    // artwork's edge.
    p.setPen(QPen(s.primary, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(art.adjusted(1, 1, -1, -1), 8, 8);
  }
  // Drawn only without the marquee, or the line would appear twice.
  if (!subtitle_ && !item_.subtitle.isEmpty()) {
    const QFont f = subtitleFont(font());
    p.setFont(f);
    p.setPen(s.onSurfaceVariant);
    p.drawText(subtitleRect(), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(item_.subtitle, Qt::ElideRight, width()));
  }
}
