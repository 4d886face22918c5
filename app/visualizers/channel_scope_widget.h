#pragma once
// ChannelScopeWidget: the "voices" effect, one small oscilloscope per voice in a grid with
// each voice's (or its instrument's) name over its cell. The engine draws the scopes into
// the shared texture; without that path the view pulls each voice's samples and draws
// them itself. GUI thread.

#include "visualizers/engine_effect_view.h"
#include "visualizers/scope_logic.h"

#include <QStringList>

class ChannelScopeWidget : public EngineEffectView {
  Q_OBJECT
public:
  ChannelScopeWidget(QuavenAudio& audio, int columns, QWidget* parent = nullptr,
                     VizFrameReader reader = {});
  const QStringList& names() const { return names_; }
  int channels() const { return channels_; }

protected:
  qint64 registerTexture(int width, int height) override;
  void renderTexture() override;
  void afterRegister(qint64 id) override;
  void onTick(qint64 elapsedUs) override;
  void paintFallback(QPainter& p) override;
  void paintOverlay(QPainter& p) override;

private:
  void applySettings();
  void refreshNames(int voices);
  int columns_;
  int channels_ = 0;
  int nameTick_ = 0;
  QStringList names_;
  scopes::ScopeSampler sampler_;
  scopes::VoiceNames voiceNames_;
  scopes::VoiceNameLayer nameLayer_;
};
