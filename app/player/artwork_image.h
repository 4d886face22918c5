#pragma once
// ArtworkImage: the one widget that shows a track's or album's artwork (list tiles, album
// headers, the queue, the mini player, the player's large artwork). It follows its
// reference through ArtworkResolver, draws the stored file, the remote picture while the
// file downloads, or the platform placeholder, and keeps the previous picture on screen
// until the next one has decoded (no blank frame between tracks). With shadows, or keeping the
// shape, it draws a frame that follows the picture's true aspect ratio. It can report which picture
// it finally shows, and by which key (file path, address or "placeholder:" + asset), once
// per key. RailArtwork is the rounded-square form of list rails. UI thread.

#include "player/artwork_decode.h"
#include "player/artwork_paint.h"
#include "player/artwork_resolver.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QResizeEvent;

struct ArtworkShadow {
  QColor color;
  QPointF offset;
  qreal blur = 0;
};

class ArtworkImage : public QWidget {
  Q_OBJECT
public:
  using ResolvedCallback = std::function<void(const ArtworkSource& image, const QString& key)>;

  explicit ArtworkImage(QWidget* parent = nullptr);

  void setRef(const ArtworkRef& ref);
  const ArtworkRef& ref() const { return resolver_->ref(); }
  // A square of this many logical pixels; none takes the parent's layout.
  void setEdge(std::optional<int> edge);
  void setFit(ArtworkFit fit);
  void setBorderRadius(qreal radius);
  void setShadows(QList<ArtworkShadow> shadows);
  // A shadowed frame takes the picture's shape (a placeholder's square); keeping the shape, the
  // frame keeps it without shadows too. Otherwise the picture fills the widget.
  void setKeepsShape(bool keeps);
  // A single large picture (the player's) is drawn through its rounded clip on each paint,
  // and the decoded sizes it moves on from (each size its layout settled at, the last
  // track's cover) leave the run's cache unless another view shows them: they stayed there,
  // picture-sized each, after the player had gone.
  void setSingleLarge(bool single) { singleLarge_ = single; }
  // Shown instead of the platform placeholder (owned from now on); none: the platform's.
  void setPlaceholderWidget(QWidget* placeholder);
  void setOnResolved(ResolvedCallback callback);

  // The framed picture's rectangle in this widget (the whole widget unless framed by shape).
  QRectF frameRect() const;
  // The picture now on screen and its report key (empty while nothing is shown).
  ArtworkSource shownSource() const { return imageSource_; }
  QString shownKey() const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

private:
  void reload();
  QCoro::Task<void> load(ArtworkSource source, quint64 serial);
  void report(const ArtworkSource& source);
  QSize pixelSize() const;
  ArtworkScaling scalingFor(const ArtworkSource& source) const;
  qreal shadowMargin() const;
  bool showingPlaceholder() const;
  void placeCustomPlaceholder();

  ArtworkResolver* resolver_;
  ArtworkFit fit_ = ArtworkFit::Cover;
  qreal radius_ = 0;
  QList<ArtworkShadow> shadows_;
  bool keepsShape_ = false;
  bool singleLarge_ = false;
  QList<QImage> shadowImages_;  // the blurred shadows for shadowKey_'s frame
  QString shadowKey_;
  std::optional<int> edge_;
  QPointer<QWidget> customPlaceholder_;
  ResolvedCallback onResolved_;

  QImage image_;               // on screen until the next picture has decoded
  ArtworkSource imageSource_;  // what image_ is (the placeholder when a file failed)
  ArtworkSource wanted_;       // what is being decoded
  QSize wantedPx_;
  QSize imagePx_;              // the size image_ was decoded for
  QString lastReported_;
  quint64 serial_ = 0;
  // Runs from a resize until the size has held for a moment: meanwhile what is shown is
  // drawn scaled, and only the size it settles at is decoded and blurred.
  QTimer* settling_;
};

// The list-tile form: cover fit, corners of 8, background downloads; square without an edge.
class RailArtwork : public ArtworkImage {
  Q_OBJECT
public:
  explicit RailArtwork(QWidget* parent = nullptr);
  void setRef(ArtworkRef ref) {
    ref.priority = false;
    ArtworkImage::setRef(ref);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return w; }
};
