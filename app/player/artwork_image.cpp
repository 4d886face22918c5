/*
 * Turns the resolver's current source into a painted picture. reload compares that source and the
 * pixel size with what was last asked for, load decodes asynchronously and then replaces the
 * picture and its source together, and paintEvent draws whatever is current. Resizes go through a
 * timer, and until it fires the old picture and shadows are drawn scaled. The frame's shape
 * depends on the picture on screen, so geometry is worked out again after each replacement.
 */
#include "player/artwork_image.h"

#include "player/artwork_images.h"
#include "ui/app_icons.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>
#include <utility>

namespace {
constexpr uint kMusicNoteIcon = 0xE415;
constexpr int kSettleMs = 150;
}  // namespace

ArtworkImage::ArtworkImage(QWidget* parent)
    : QWidget(parent), resolver_(new ArtworkResolver(this)), settling_(new QTimer(this)) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  connect(resolver_, &ArtworkResolver::shownChanged, this, &ArtworkImage::reload);
  // Each further resize restarts the timer, so it fires 150 ms after the last one, not after the
  // first.
  settling_->setSingleShot(true);
  settling_->setInterval(kSettleMs);
  connect(settling_, &QTimer::timeout, this, [this] {
    reload();
    // Needed even when reload finds nothing new: the last paint may have used stretched shadows
    // and the transient shaping meant for a moving size.
    update();
  });
}

void ArtworkImage::setRef(const ArtworkRef& ref) { resolver_->setRef(ref); }

void ArtworkImage::setEdge(std::optional<int> edge) {
  edge_ = edge;
  if (edge)
    setFixedSize(*edge, *edge);
  else
    setMinimumSize(0, 0), setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  updateGeometry();
}

void ArtworkImage::setFit(ArtworkFit fit) {
  fit_ = fit;
  update();
}

void ArtworkImage::setBorderRadius(qreal radius) {
  radius_ = radius;
  // shadowKey_ covers only the frame's size and the pixel ratio, so a new radius would go
  // unnoticed and the old corners would stay in the shadows.
  shadowImages_.clear();
  update();
}

void ArtworkImage::setShadows(QList<ArtworkShadow> shadows) {
  shadows_ = std::move(shadows);
  shadowImages_.clear();
  placeCustomPlaceholder();
  update();
}

void ArtworkImage::setKeepsShape(bool keeps) {
  keepsShape_ = keeps;
  placeCustomPlaceholder();
  update();
}

void ArtworkImage::setPlaceholderWidget(QWidget* placeholder) {
  if (customPlaceholder_) customPlaceholder_->deleteLater();
  customPlaceholder_ = placeholder;
  // setParent hides the widget and makes this one its owner, so placeCustomPlaceholder has to run
  // afterwards to show it again where it is due.
  if (placeholder) placeholder->setParent(this);
  placeCustomPlaceholder();
  reload();
}

void ArtworkImage::setOnResolved(ResolvedCallback callback) {
  onResolved_ = std::move(callback);
  // Without this, a new callback would not hear of the picture already on screen, because report
  // drops a key it has already reported.
  lastReported_.clear();
  if (onResolved_ && !imageSource_.isNull()) report(imageSource_);
}

QString ArtworkImage::shownKey() const {
  return imageSource_.isNull() ? QString() : reportKeyOf(imageSource_);
}

QSize ArtworkImage::sizeHint() const { return edge_ ? QSize(*edge_, *edge_) : QSize(96, 96); }

qreal ArtworkImage::shadowMargin() const {
  qreal m = 0;
  // The margin is the same on all four sides, so the frame stays centred. A blur of 20 with an
  // offset of (0, 8) needs 28, and the neediest shadow decides.
  for (const ArtworkShadow& s : shadows_)
    m = std::max(m, s.blur + std::max(std::abs(s.offset.x()), std::abs(s.offset.y())));
  return m;
}

QRectF ArtworkImage::frameRect() const {
  const QRectF area =
      QRectF(rect()).adjusted(shadowMargin(), shadowMargin(), -shadowMargin(), -shadowMargin());
  if ((shadows_.isEmpty() && !keepsShape_) || area.isEmpty()) return area;
  // A real picture's own shape; a placeholder (or a picture not yet known) is square.
  const double ratio =
      !image_.isNull() && !showingPlaceholder() ? double(image_.width()) / image_.height() : 1.0;
  // Full width is tried first, then full height. In a 300x200 area a 1000x500 picture has ratio 2
  // and gets 300x150; a 500x1000 one would need a height of 600, so it gets 100x200.
  QSizeF size(area.width(), area.width() / ratio);
  if (size.height() > area.height()) size = QSizeF(area.height() * ratio, area.height());
  return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QSize ArtworkImage::pixelSize() const {
  const QRectF area =
      QRectF(rect()).adjusted(shadowMargin(), shadowMargin(), -shadowMargin(), -shadowMargin());
  // Measured from the whole area, not from frameRect, so the size asked for does not depend on the
  // picture now shown. The minimum of 1x1 covers a widget smaller than its shadow margins, as
  // decodeArtwork takes an empty target to mean full size.
  return artworkPixelSize(area.size().expandedTo(QSizeF(1, 1)), devicePixelRatioF());
}

// A contained picture is shown whole within the box: decoded to cover the box, it took up
// to twice the pixels shown. The placeholder covers its frame, which is the box itself
// unless the frame takes the picture's shape.
ArtworkScaling ArtworkImage::scalingFor(const ArtworkSource& source) const {
  const bool shaped = keepsShape_ || !shadows_.isEmpty();
  return fit_ == ArtworkFit::Contain && (shaped || source.kind != ArtworkSource::Kind::Asset)
             ? ArtworkScaling::Within
             : ArtworkScaling::Cover;
}

bool ArtworkImage::showingPlaceholder() const {
  return imageSource_.kind == ArtworkSource::Kind::Asset;
}

void ArtworkImage::placeCustomPlaceholder() {
  if (!customPlaceholder_) return;
  customPlaceholder_->setGeometry(frameRect().toAlignedRect());
  customPlaceholder_->setVisible(showingPlaceholder());
}

void ArtworkImage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  placeCustomPlaceholder();
  // Compared with the size last asked for, not the one on screen, so a decode already under way
  // for this size is not repeated.
  if (pixelSize() == wantedPx_) return;
  // A growing or shrinking view (a screen opening) passes through a size per frame: each
  // would be decoded, kept and blurred for nothing.
  if (image_.isNull())
    reload();
  else
    settling_->start();
}

void ArtworkImage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A size still waiting for the timer is decoded at once when the widget is shown.
  if (pixelSize() != wantedPx_) reload();
}

void ArtworkImage::reload() {
  ArtworkSource source = resolver_->shown();
  if (source.isNull()) return;  // still looking: keep what is on screen
  if (source == wanted_ && pixelSize() == wantedPx_) return;
  wanted_ = source;
  wantedPx_ = pixelSize();
  // The task is not awaited here and runs on by itself; raising serial_ makes any earlier load
  // that is still decoding give up its result.
  load(source, ++serial_);
}

QCoro::Task<void> ArtworkImage::load(ArtworkSource source, quint64 serial) {
  QPointer<ArtworkImage> self(this);
  // Copied because a reload during the await may change wantedPx_, while imagePx_ must record the
  // size this picture was decoded for.
  const QSize px = wantedPx_;
  const bool placeholder = source.kind == ArtworkSource::Kind::Asset;
  QImage img;
  // A custom placeholder paints itself, so nothing is decoded and the image stays null.
  if (!(placeholder && customPlaceholder_)) {
    auto decode = ArtworkImages::instance().load(source, px, scalingFor(source));
    img = co_await decode;
  }
  // The widget may have been destroyed during the await, so self is tested before the member
  // serial_ is read. A stale serial means a newer load owns the screen, whichever decode ends
  // first.
  if (!self || serial != serial_) co_return;
  ArtworkSource shown = source;
  if (img.isNull() && !placeholder) {
    // A picture that does not decode shows the placeholder, reported by its own key.
    shown = resolver_->placeholder();
    if (!customPlaceholder_) {
      auto decode = ArtworkImages::instance().load(shown, px, scalingFor(shown));
      img = co_await decode;
    }
    if (!self || serial != serial_) co_return;
  }
  const ArtworkSource left = std::exchange(imageSource_, shown);
  const QSize leftPx = std::exchange(imagePx_, px);
  image_ = img;
  // Dropped only when the source or the size differs; otherwise this would throw out the very
  // picture just put on screen.
  if (singleLarge_ && !left.isNull() && (left != shown || leftPx != px))
    ArtworkImages::instance().dropUnshared(left, leftPx, scalingFor(left));
  // Comes after the new picture and source are set, because the placeholder's rectangle and
  // visibility are both read from them.
  placeCustomPlaceholder();
  update();
  // The null source makes report do nothing, since the platform's asset is not what a custom
  // placeholder shows.
  report(source.kind == ArtworkSource::Kind::Asset && customPlaceholder_ ? ArtworkSource()
                                                                         : source);
}

void ArtworkImage::report(const ArtworkSource& source) {
  if (!onResolved_ || source.isNull()) return;
  const QString key = reportKeyOf(source);
  if (key == lastReported_) return;
  lastReported_ = key;
  // Outside of painting and layout: the callback may change the screen.
  QPointer<ArtworkImage> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, source, key] {
        // The key is tested again when the queued call runs: if A and then B were reported in
        // between, A's call finds B's key and stays silent.
        if (self && self->onResolved_ && self->lastReported_ == key) self->onResolved_(source, key);
      },
      Qt::QueuedConnection);
}

void ArtworkImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = frameRect();
  // Blurring is the costly part: the shadows are made again only when the frame changes.
  const QString shadowKey =
      QStringLiteral("%1x%2@%3").arg(frame.width()).arg(frame.height()).arg(devicePixelRatioF());
  // Changing the radius or the shadows empties the pictures, so the counts differ and they are
  // made anew even while the size is settling.
  const bool stale = shadowKey != shadowKey_ || shadowImages_.size() != shadows_.size();
  // While the size settles, the last shadows are stretched to the frame.
  const bool stretch = stale && settling_->isActive() && shadowImages_.size() == shadows_.size();
  if (stale && !stretch) {
    shadowKey_ = shadowKey;
    shadowImages_.clear();
    for (qsizetype i = 0; i < shadows_.size(); ++i) {
      const ArtworkShadow& s = shadows_[i];
      // Shadows apart only by their offset share one picture.
      qsizetype same = 0;
      while (same < i && (shadows_[same].blur != s.blur || shadows_[same].color != s.color)) ++same;
      // The search stops at the first earlier shadow with equal blur and colour, or reaches i when
      // there is none. Reuse costs little, as QImage shares its pixels.
      shadowImages_.append(same < i ? shadowImages_[same]
                                    : softShadow(frame.size(), radius_, s.blur, s.color,
                                                 devicePixelRatioF()));
    }
  }
  for (qsizetype i = 0; i < shadows_.size(); ++i) {
    const ArtworkShadow& s = shadows_[i];
    const QImage& shadow = shadowImages_[i];
    // A stretched shadow reaches twice its blur beyond each side of the frame: a 200x200 frame
    // with a blur of 10 gives 240x240. A fresh one is drawn at its own logical size.
    const QSizeF size = stretch ? frame.size() + QSizeF(4 * s.blur, 4 * s.blur)
                                : QSizeF(shadow.size()) / shadow.devicePixelRatio();
    p.drawImage(
        QRectF(frame.center() + s.offset - QPointF(size.width() / 2, size.height() / 2), size),
        shadow);
  }
  // The shadows above are still painted for a custom placeholder; the child widget draws the rest
  // itself.
  if (showingPlaceholder() && customPlaceholder_) return;
  if (!image_.isNull()) {
    drawArtwork(p, frame, image_, showingPlaceholder() ? ArtworkFit::Cover : fit_, radius_,
                settling_->isActive() || singleLarge_ ? ArtworkShaping::Transient
                                                      : ArtworkShaping::Kept);
    return;
  }
  if (!showingPlaceholder()) return;  // nothing decoded yet
  // The placeholder picture itself is missing: a plain tile with a note.
  const ColorScheme& scheme = Theme::current();
  QPainterPath clip;
  clip.addRoundedRect(frame, radius_, radius_);
  p.fillPath(clip, scheme.primaryContainer);
  const qreal icon = std::min<qreal>(48, std::min(frame.width(), frame.height()));
  AppIcons::paint(p, QRectF(frame.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)),
                  kMusicNoteIcon, scheme.onPrimaryContainer);
}

RailArtwork::RailArtwork(QWidget* parent) : ArtworkImage(parent) {
  setFit(ArtworkFit::Cover);
  setBorderRadius(8);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells layouts that the height follows the width. heightForWidth answers the width itself, so a
  // rail 120 wide asks to be 120 high.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}
