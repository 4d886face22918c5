/*
 * Shows an album's artwork as a page header. setArtwork() hands the reference to the child
 * ArtworkImage, which reports back through onResolved(); that decides whether the picture counts
 * as a real cover and, if an address was given, starts loadBlur(). That coroutine leaves the UI
 * thread for the blur and stores the result in blurred_, which paintEvent() draws shifted by the
 * scroll offset. blurSerial_ ties a result to the load that asked for it, so a late one is
 * dropped.
 */
#include "screens/album_cover_header.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "catalogue/off_thread.h"
#include "player/artwork_image.h"
#include "player/artwork_images.h"
#include "player/artwork_viewer.h"
#include "ui/theme.h"

namespace {

// One horizontal and one vertical box pass; three of each come close to a Gaussian.
void boxBlur(QImage& img, int r) {
  // r must not be negative, or the window is empty and n stays 0 for the division. Pass 0 writes
  // every pixel of tmp before pass 1 reads it, so tmp needs no initial fill. Two images are needed
  // because averaging in place would read neighbours already blurred.
  const int w = img.width(), h = img.height();
  QImage tmp(img.size(), img.format());
  for (int pass = 0; pass < 2; ++pass) {
    const QImage& src = pass == 0 ? img : tmp;
    QImage& dst = pass == 0 ? tmp : img;
    const bool horizontal = pass == 0;
    const int lines = horizontal ? h : w, len = horizontal ? w : h;
    for (int line = 0; line < lines; ++line) {
      for (int i = 0; i < len; ++i) {
        int sum[4] = {0, 0, 0, 0}, n = 0;
        // The window is cut off at the borders and n counts what is left: with r = 4 the first
        // pixel averages 5 samples, one well inside 9. Dividing by n keeps the edges from
        // darkening.
        for (int k = std::max(0, i - r); k <= std::min(len - 1, i + r); ++k) {
          const QRgb px = horizontal ? src.pixel(k, line) : src.pixel(line, k);
          sum[0] += qRed(px);
          sum[1] += qGreen(px);
          sum[2] += qBlue(px);
          sum[3] += qAlpha(px);
          ++n;
        }
        const QRgb out = qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
        if (horizontal)
          dst.setPixel(i, line, out);
        else
          dst.setPixel(line, i, out);
      }
    }
  }
}

}  // namespace

QImage blurredBackdrop(const QImage& source, int radius) {
  if (source.isNull()) return {};
  // Blurring a small copy is the same look at a fraction of the work.
  QImage img = source.scaled(48, 48, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32);
  for (int i = 0; i < 3; ++i) boxBlur(img, radius);
  return img;
}

AlbumCoverHeader::AlbumCoverHeader(QString caption, QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)), art_(new ArtworkImage(this)) {
  setFixedHeight(kExpandedHeight);
  art_->setAttribute(Qt::WA_TransparentForMouseEvents);
  art_->setOnResolved([this](const ArtworkSource& s, const QString& key) { onResolved(s, key); });
}

void AlbumCoverHeader::setArtwork(const ArtworkRef& ref, bool hasAddress) {
  // Set before setRef(), because onResolved() reads it to decide whether to blur.
  hasAddress_ = hasAddress;
  art_->setFit(hasAddress ? ArtworkFit::Contain : ArtworkFit::Cover);
  ArtworkRef r = ref;
  r.priority = true;
  art_->setRef(r);
  layoutArtwork();
  update();
}

void AlbumCoverHeader::onResolved(const ArtworkSource& source, const QString& key) {
  const bool real = artworkKeyIsRealCover(key) && !source.isNull();
  cover_ = real ? source : ArtworkSource();
  setCursor(real ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (!hasAddress_ || !real) return;
  // Raising the serial makes any load still under way out of date.
  loadBlur(source, ++blurSerial_);
}

// The source is taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> AlbumCoverHeader::loadBlur(ArtworkSource source, quint64 serial) {
  QPointer<AlbumCoverHeader> self(this);
  // Decoded small by the artwork store, blurred on a pool thread.
  auto loading = ArtworkImages::instance().load(source, QSize(96, 96));
  const QImage small = co_await std::move(loading);
  // The widget may have been destroyed during the wait, so self is tested before any member is
  // touched. A failed decode keeps the backdrop already there.
  if (!self || small.isNull()) co_return;
  std::function<QImage()> blur = [small] { return blurredBackdrop(small); };
  const QImage blurred = co_await offThread(std::move(blur));
  // If load 1 finishes after load 2 has started, its serial 1 no longer matches 2 and its picture
  // is dropped.
  if (!self || serial != blurSerial_) co_return;
  blurred_ = blurred;
  update();
  emit blurChanged();
}

void AlbumCoverHeader::setScrollOffset(int offset) {
  if (offset == offset_) return;
  offset_ = offset;
  update();
}

void AlbumCoverHeader::layoutArtwork() {
  if (hasAddress_) {
    // The whole cover, centred below the pinned bar.
    const int edge = std::max(80, height() - kPinnedHeight - 24);
    // At the full height of 280, edge is 200: in a header 400 wide the artwork starts at x 100, y
    // 60 and is 200 by 192.
    art_->setGeometry((width() - edge) / 2, kPinnedHeight + 4, edge, edge - 8);
  } else {
    art_->setGeometry(rect());
  }
}

void AlbumCoverHeader::resizeEvent(QResizeEvent*) { layoutArtwork(); }

void AlbumCoverHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const ColorScheme& s = Theme::current();
  p.fillRect(rect(), s.surfaceContainerHigh);
  if (hasAddress_ && !blurred_.isNull()) {
    // Parallax: the background moves at half the speed of the page.
    p.save();
    p.translate(0, offset_ / 2);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF img = blurred_.size();
    // The larger ratio fills both directions: a 48 by 48 backdrop in a 400 by 280 header is drawn
    // 400 by 400, starting at y -60.
    const double scale = std::max(width() / img.width(), height() / img.height());
    const QSizeF drawn = img * scale;
    p.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2,
                       drawn.width(), drawn.height()),
                blurred_);
    p.restore();
    p.fillRect(rect(), QColor(0, 0, 0, 51));  // a 20 % veil
  }
}

void AlbumCoverHeader::mouseReleaseEvent(QMouseEvent* e) {
  // The artwork lets mouse events through, so the release arrives here, in the same coordinates as
  // its geometry. A placeholder leaves cover_ null and does not open.
  if (e->button() == Qt::LeftButton && !cover_.isNull() &&
      art_->geometry().contains(e->position().toPoint()))
    showFullscreenArtwork(this, cover_, caption_);
  QWidget::mouseReleaseEvent(e);
}
