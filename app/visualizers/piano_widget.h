#pragma once
// PianoWidget: the "piano" effect: the engine draws a keyboard with the playing notes into
// the shared texture; the user zooms and pans the key range (RangeEffectView) and can show
// a legend of voice or instrument names in their note colours. GUI thread.

#include "visualizers/piano_legend.h"
#include "visualizers/range_effect_view.h"

class PianoWidget : public RangeEffectView {
  Q_OBJECT
public:
  explicit PianoWidget(QuavenAudio& audio, QWidget* parent = nullptr, VizFrameReader reader = {});
  const PianoLegend::Entries& legend() const { return legend_; }

protected:
  qint64 registerTexture(int width, int height) override;
  void renderTexture() override;
  void onTick(qint64 elapsedUs) override;
  void paintOverlay(QPainter& p) override;

  void zoomAt(QPointF pos, double factor) override;
  void zoomDragStart(QPointF pos) override;
  void zoomDrag(double factor) override;
  void panBy(QPointF delta) override;
  void pinchStart(QPointF focal) override;
  void pinchUpdate(double scale, QPointF focal) override;
  void setEngineAuto() override;

private:
  void applySettings();
  void refreshLegend();
  void setView(std::pair<double, double> view);
  double fx(QPointF pos) const { return pos.x() / std::max(1, width()); }
  PianoLegend legendLogic_;
  PianoLegend::Entries legend_;
  int tickCount_ = 0;
  double startLo_ = 0, startSpan_ = 0, startFx_ = 0;
};
