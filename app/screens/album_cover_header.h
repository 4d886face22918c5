#pragma once
// AlbumCoverHeader: the album page's collapsing header. With an artwork address: the cover
// blurred across the whole header under a light black veil, and the cover itself whole in
// the middle (a click opens it full screen once it is a real cover); without one, the
// platform's placeholder covering the header. The blurred picture is decoded small and
// blurred off the UI thread. The page moves the background at half the scroll speed
// (setScrollOffset). GUI thread.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>

#include "player/artwork_resolver.h"

class ArtworkImage;

class AlbumCoverHeader : public QWidget {
  Q_OBJECT
public:
  static constexpr int kExpandedHeight = 280;
  static constexpr int kPinnedHeight = 56;

  // caption: the album name shown under the full-screen cover.
  AlbumCoverHeader(QString caption, QWidget* parent = nullptr);

  // A reference with an address shows the cover; without one, the placeholder of fileName.
  void setArtwork(const ArtworkRef& ref, bool hasAddress);
  void setScrollOffset(int offset);
  // The resolved real cover (a click opens it), or a null source.
  ArtworkSource cover() const { return cover_; }
  bool blurReady() const { return !blurred_.isNull(); }

  QSize sizeHint() const override { return {400, kExpandedHeight}; }

signals:
  void blurChanged();

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  void onResolved(const ArtworkSource& source, const QString& key);
  void layoutArtwork();
  QCoro::Task<void> loadBlur(ArtworkSource source, quint64 serial);

  QString caption_;
  ArtworkImage* art_;
  bool hasAddress_ = false;
  ArtworkSource cover_;
  QImage blurred_;
  quint64 blurSerial_ = 0;
  int offset_ = 0;
};

// A small, strongly blurred copy of a picture (for backgrounds); any thread.
QImage blurredBackdrop(const QImage& source, int radius = 4);
