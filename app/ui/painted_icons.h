#pragma once
// Two icons the icon set lacks, drawn as vector strokes at whatever size is asked, in a
// given colour or, without one, the palette's text colour of the icon's mode (so they
// follow the surrounding theme):
// - QueuePositionIcon: a queue of three rows with one marked by a chevron, the top one for
//   "Play next", the bottom one for "Add to end of queue";
// - WaveformIcon: one oscilloscope trace (variant 1) or two (variant 2 and above), for the
//   stereo and voices effects of the visualizer chooser.
// GUI thread.

#include <QColor>
#include <QIcon>
#include <QIconEngine>
#include <functional>
#include <optional>

class QPainter;

// The drawings themselves, on a canvas of the given rectangle (any painter).
void paintQueuePosition(QPainter& p, const QRectF& canvas, bool first, const QColor& color);
void paintWaveform(QPainter& p, const QRectF& canvas, int variant, const QColor& color);

// An icon engine over one of the drawings above, with the drawing's own inputs bound.
class PaintedIconEngine : public QIconEngine {
public:
  using Draw = std::function<void(QPainter&, const QRectF&, const QColor&)>;
  PaintedIconEngine(QString key, Draw draw, std::optional<QColor> color)
      : key_(std::move(key)), draw_(std::move(draw)), color_(std::move(color)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QIconEngine* clone() const override { return new PaintedIconEngine(*this); }
  QString key() const override { return key_; }

private:
  QColor colourFor(QIcon::Mode mode) const;

  QString key_;
  Draw draw_;
  std::optional<QColor> color_;
};

// The icons, drawn afresh at whatever size a view asks for.
QIcon queuePositionIcon(bool first, std::optional<QColor> color = std::nullopt);
QIcon waveformIcon(int variant, std::optional<QColor> color = std::nullopt);
