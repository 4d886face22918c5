#pragma once
// PatternScopeWidget: the "patterns" effect, the playing module's pattern scrolling with
// playback. Usually the engine's pattern renderer draws it into the shared texture at
// device-pixel size; the view pushes the display options and layout, forwards gestures
// (pinch or Ctrl+wheel or +/- for text size, vertical drag or Up/Down for the column set,
// horizontal drag, wheel or Left/Right to scroll the channels) and, for a song without
// pattern data, keeps the engine's note look-ahead. Without the renderer the view reads the
// song's pattern data once and draws it itself around the engine's play cursor. GUI thread.

#include "engine/engine_types.h"
#include "visualizers/engine_effect_view.h"
#include "visualizers/pattern_view_logic.h"
#include "visualizers/pointer_gestures.h"

#include <QList>
#include <QString>

#include <optional>

class PatternScopeWidget : public EngineEffectView {
  Q_OBJECT
public:
  PatternScopeWidget(QuavenAudio& audio, const QString& localFilePath, QWidget* parent = nullptr,
                     VizFrameReader reader = {});
  void setLocalFilePath(const QString& path);
  bool useGl() const;
  const std::optional<PatternSong>& song() const { return song_; }
  PatternCursor cursor() const { return {order_, row_}; }
  double lookaheadPushed() const { return lastLookahead_; }
  PatternGestures& gestures() { return gestures_; }

protected:
  qint64 registerTexture(int width, int height) override;
  void renderTexture() override;
  bool usesTexture() const override { return useGl(); }
  double pixelScale() const override;
  void onTick(qint64 elapsedUs) override;
  void paintFallback(QPainter& p) override;

  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;

private:
  void pushOptions();
  void fetch();
  void dragBy(QPointF delta, DragArbiter::Decision axis);
  void scrollFallback(double dx);

  QString localFilePath_;
  std::optional<PatternSong> song_;
  int order_ = -1;
  int row_ = -1;
  int fetchTries_ = 0;
  QList<int> volumes_;
  std::optional<bool> lastSupported_;
  bool lookaheadOn_ = false;
  double lastLookahead_ = 0;
  PatternGestures gestures_;
  PointerGestures pointer_;
  bool columnsDragging_ = false;
  double fallbackX_ = 0;
};
