#pragma once
// ArtworkPanel: the current track's artwork in the player's visual area, breathing with the
// music: full size on a deep shadow while it plays, shrunk to three quarters without shadow
// while it is paused (750 ms, an overshoot on the way up). QueueFlight: the copy of the
// artwork that flies into the cover cell of the queue's current row when the queue opens
// (shrinking, its corners rounding from 12 to 6, its shadow fading over the first quarter)
// and back when it closes. A click (or Enter) on the panel asks for the visualizer; holding
// it half a second still, a right click or the menu key asks to see the picture full screen;
// a press that moves past the drag distance (a swipe) is neither.
// UI thread.

#include <QPixmap>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "player/artwork_resolver.h"

class ArtworkImage;
class QVariantAnimation;

class ArtworkPanel : public QWidget {
  Q_OBJECT
public:
  explicit ArtworkPanel(QWidget* parent = nullptr);

  void setRef(const ArtworkRef& ref);
  void setPlaying(bool playing);
  bool playing() const { return playing_; }
  double scale() const { return scale_; }
  // The picture's frame in this widget's coordinates, and a copy of what it shows.
  QRectF frameRect() const;
  QPixmap snapshot() const;
  ArtworkImage* image() const { return image_; }

  static constexpr int kHoldMs = 500;

signals:
  void clicked();
  void viewRequested();

protected:
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

private:
  void place();
  void applyShadows(double v);

  ArtworkImage* image_;
  QVariantAnimation* scaleAnim_;
  QVariantAnimation* shadowAnim_;
  QTimer hold_;
  bool held_ = false;
  std::optional<QPoint> pressAt_;  // a left press still free of a drag
  bool playing_ = false;
  double scale_ = 0.75;
  double shadow_ = 0.0;
  int shadowStep_ = -1;
};

class QueueFlight : public QWidget {
  Q_OBJECT
public:
  explicit QueueFlight(QWidget* parent = nullptr);

  void start(const QPixmap& picture, QRectF source, QRectF target, bool playing);
  void setProgress(double t);  // eased 0..1
  void stop();
  bool flying() const { return flying_; }
  QRectF currentRect() const;
  double radius() const { return 12 - 6 * t_; }
  // The shadow's strength at the current progress (0 when paused).
  double shadowStrength() const;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QPixmap picture_;
  QRectF source_, target_;
  bool playing_ = false;
  bool flying_ = false;
  double t_ = 0.0;
};
