/*
 * Builds a child widget that covers its window and lives until it is closed. The constructor does
 * the set-up: it follows the window's size, registers with the layer stack, starts the fade and
 * requests the picture. Image results and fade steps only store a value and ask for a repaint,
 * which reads them back. Closing deletes the widget, and its destructor completes the future
 * handed to the caller.
 */
#include "player/artwork_viewer.h"

#include "player/artwork_paint.h"
#include "l10n/app_localizations.h"
#include "ui/easing.h"
#include "ui/layer_stack.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>

namespace {

constexpr int kViewerFadeMs = 180;
constexpr qreal kBarrierAlpha = 0.92;
constexpr qreal kMargin = 16;
constexpr qreal kLineHeight = 13 * 1.3;

class ArtworkViewer : public QWidget {
public:
  ArtworkViewer(QWidget* window, ArtworkSource source, QString caption)
      : QWidget(window), source_(std::move(source)), caption_(std::move(caption)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("artwork-viewer"));
    setAccessibleName(l10n().playerArtwork());
    setGeometry(window->rect());
    window->installEventFilter(this);
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(kViewerFadeMs);
    fade_->setEasingCurve(easeOutCurve());
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      t_ = v.toDouble();
      update();
    });
    promise_.start();
    show();
    raise();
    QPointer<ArtworkViewer> self(this);
    // The QPointer turns this callback into a no-op once the widget has been deleted.
    layers::push(this, [self] {
      if (self) self->close();
    });
    setFocus();
    fade_->start();
    load();
  }
  // Closing leads here through WA_DeleteOnClose, and so does destroying the window, which deletes
  // its children; the future finishes in both cases.
  ~ArtworkViewer() override { promise_.finish(); }

  QFuture<void> closed() { return promise_.future(); }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == parentWidget() && e->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      load();
    }
    return false;
  }
  void mousePressEvent(QMouseEvent*) override { close(); }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) close();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(kBarrierAlpha * t_)));
    // Set after the barrier is filled, whose alpha already carries the fade: t_ 0.5 gives it 0.46.
    // The picture and the caption fade through this opacity instead.
    p.setOpacity(t_);
    drawArtwork(p, imageBox(), image_, ArtworkFit::Contain);
    if (caption_.isEmpty()) return;
    p.setFont(captionFont());
    p.setPen(QColor(255, 255, 255, 179));
    const qreal width = this->width() - 2 * kMargin;
    const QStringList lines = captionLines(captionFont(), width);
    qreal y = height() - 8 - kLineHeight * lines.size();
    for (const QString& line : lines) {
      p.drawText(QRectF(kMargin, y, width, kLineHeight), Qt::AlignCenter, line);
      y += kLineHeight;
    }
  }

private:
  QFont captionFont() const {
    QFont font = this->font();
    font.setPixelSize(13);
    return font;
  }

  // The picture keeps clear of the caption, so that the caption stays readable.
  QRectF imageBox() const {
    QRectF box = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (!caption_.isEmpty()) {
      const qsizetype lines = captionLines(captionFont(), width() - 2 * kMargin).size();
      // Uses the same font, width and line height as paintEvent, or the picture would run into the
      // text. At height 600, two lines of 16.9 give 550.2 instead of 584.
      box.setBottom(std::min(box.bottom(), height() - 8 - kLineHeight * lines - 8));
    }
    return box;
  }

  // At most two lines; the second ends with an ellipsis when the caption goes on.
  QStringList captionLines(const QFont& font, qreal width) const {
    QTextLayout layout(caption_, font);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // The second line takes the whole rest of the caption, not just what the layout would fit,
      // so that elidedText can tell that there is more. simplified() turns line breaks in the rest
      // into spaces.
      if (lines.size() == 1) {
        const QString rest = caption_.mid(line.textStart()).simplified();
        lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
        break;
      }
      lines.append(caption_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
  }

  void load() {
    const QSize px =
        artworkPixelSize(imageBox().size().expandedTo(QSizeF(1, 1)), devicePixelRatioF());
    // Every resize of the window comes through here, but only a changed pixel size starts a new
    // request.
    if (px == loadedPx_) return;
    loadedPx_ = px;
    QPointer<ArtworkViewer> self(this);
    ArtworkImages::instance().load(source_, px, ArtworkScaling::Within).then([self](QImage img) {
      // A null image leaves the picture already shown in place, and a viewer closed meanwhile is
      // not touched.
      if (!self || img.isNull()) return;
      self->image_ = std::move(img);
      self->update();
    });
  }

  ArtworkSource source_;
  QString caption_;
  QImage image_;
  QSize loadedPx_;
  QVariantAnimation* fade_ = nullptr;
  qreal t_ = 0;
  QPromise<void> promise_;
};

}  // namespace

QFuture<void> showFullscreenArtwork(QWidget* anchor, const ArtworkSource& image,
                                    const QString& caption) {
  QWidget* window = anchor ? anchor->window() : nullptr;
  if (!window) return QtFuture::makeReadyFuture();
  return (new ArtworkViewer(window, image, caption))->closed();
}
