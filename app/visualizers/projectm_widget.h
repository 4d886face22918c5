#pragma once
// ProjectMWidget: the projectM effect. Its texture comes from the engine's projectM renderer,
// which draws on a thread of its own; this view registers it, asks for frames when they are
// due and shows what came, like every engine effect. Registration is also where the engine
// makes its OpenGL context: when it can't (-1), the view stays black and registers again at
// its next layout. It watches the engine's preset serial and says when the preset on screen
// changed. GUI thread.

#include "visualizers/engine_effect_view.h"

class ProjectMWidget : public EngineEffectView {
  Q_OBJECT
public:
  explicit ProjectMWidget(QuavenAudio& audio, QWidget* parent = nullptr, VizFrameReader reader = {});

signals:
  // The engine switched preset (its serial moved); path may be empty.
  void presetChanged(int serial, const QString& path);

protected:
  qint64 registerTexture(int width, int height) override;
  void renderTexture() override;
  bool usesTexture() const override;
  void onTick(qint64 elapsedUs) override;
  void paintFallback(QPainter& p) override;

private:
  int lastSerial_ = -1;
};
