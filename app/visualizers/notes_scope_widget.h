#pragma once
// NotesScopeWidget: the "notes" effect, every voice's notes scrolling from left to right
// with pitch upwards. The engine draws it into the shared texture with a 2-second
// look-ahead; the user may zoom and pan the pitch range (RangeEffectView). Without the
// texture path the view draws the engine's notes window itself. GUI thread.

#include "visualizers/range_effect_view.h"

#include <vector>

class NotesScopeWidget : public RangeEffectView {
  Q_OBJECT
public:
  explicit NotesScopeWidget(QuavenAudio& audio, QWidget* parent = nullptr,
                            VizFrameReader reader = {});
  int voiceCount() const { return voiceCount_; }

protected:
  qint64 registerTexture(int width, int height) override;
  void renderTexture() override;
  void onTick(qint64 elapsedUs) override;
  void paintFallback(QPainter& p) override;

  void zoomAt(QPointF pos, double factor) override;
  void zoomDragStart(QPointF pos) override;
  void zoomDrag(double factor) override;
  void panBy(QPointF delta) override;
  void pinchStart(QPointF focal) override;
  void pinchUpdate(double scale, QPointF focal) override;
  void setEngineAuto() override;

private:
  void pushStyle();
  void setRange(std::pair<double, double> range);
  double fy(QPointF pos) const { return pos.y() / std::max(1, height()); }
  std::vector<float> windowBuf_;
  std::vector<float> notesData_;
  int voiceCount_ = 0;
  double startLo_ = 0, startHi_ = 0, startFy_ = 0;
};
