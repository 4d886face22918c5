#pragma once
// RangeEffectView: an engine-rendered effect whose visible range the user can take over
// from the engine (the piano's keys, the note scope's pitches). It turns pointer input into
// range operations: wheel zoom around the pointer, right-button drag zoom (150 px up halves
// the range), a one-finger or left-button drag along the view's axis (accepted 90 ms after
// the press), a two-finger pinch; keyboard: arrows pan, +/- zoom, Home hands the range back.
// While the user holds the range an "Auto" pill offers to hand it back. GUI thread.

#include "visualizers/engine_effect_view.h"
#include "visualizers/pointer_gestures.h"
#include "visualizers/view_gestures.h"

#include <QPointF>

class AutoRangeButton;

class RangeEffectView : public EngineEffectView {
  Q_OBJECT
public:
  bool manual() const { return manual_; }
  AutoRangeButton* autoButton() const { return autoBtn_; }
  void resetAuto();

protected:
  RangeEffectView(QuavenAudio& audio, QWidget* parent, VizFrameReader reader,
                  DragArbiter::Axis axis);

  // Range operations, positions within the view.
  virtual void zoomAt(QPointF pos, double factor) = 0;
  virtual void zoomDragStart(QPointF pos) = 0;
  virtual void zoomDrag(double factor) = 0;
  virtual void panBy(QPointF delta) = 0;
  virtual void pinchStart(QPointF focal) = 0;
  virtual void pinchUpdate(double scale, QPointF focal) = 0;
  virtual void setEngineAuto() = 0;
  virtual bool gesturesEnabled() const { return usesTexture(); }

  void enterManual();
  void initManual(bool engineManual);

  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  AutoRangeButton* autoBtn_;
  PointerGestures pointer_;
  bool manual_ = false;
  bool mouseZoom_ = false;
  double zoomStartY_ = 0;
};
