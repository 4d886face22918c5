/*
 * Shows the engine's projectM output and detects preset switches by polling: each tick compares
 * the engine's serial with the last one seen.
 */
#include "visualizers/projectm_widget.h"

#include "engine/quaven_audio.h"
#include "visualizers/preset_manager.h"

#include <QPainter>

ProjectMWidget::ProjectMWidget(QuavenAudio& audio, QWidget* parent, VizFrameReader reader)
    : EngineEffectView(audio, parent, std::move(reader)) {
  // Starting from the current serial keeps the preset already loaded from being reported as a
  // switch.
  lastSerial_ = audio_.projectmPresetSerial();
  // Each preset switch counts as a use of the preset (catalogue presets only).
  connect(this, &ProjectMWidget::presetChanged, &PresetManager::instance(),
          &PresetManager::noteUsageTick);
}

bool ProjectMWidget::usesTexture() const {
  return audio_.vizGpuAvailable() && audio_.projectmAvailable();
}

qint64 ProjectMWidget::registerTexture(int width, int height) {
  return audio_.projectmRegister(width, height);
}

void ProjectMWidget::renderTexture() { audio_.projectmRenderAndNotify(); }

void ProjectMWidget::onTick(qint64 elapsedUs) {
  EngineEffectView::onTick(elapsedUs);
  // Without a texture lastSerial_ stays untouched, so a switch made meanwhile is reported on the
  // first tick after registration.
  if (textureId() < 0) return;
  const int serial = audio_.projectmPresetSerial();
  if (serial == lastSerial_) return;
  lastSerial_ = serial;
  emit presetChanged(serial, audio_.projectmPresetPath());
}

void ProjectMWidget::paintFallback(QPainter& p) { p.fillRect(rect(), Qt::black); }
