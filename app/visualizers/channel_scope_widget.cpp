/*
 * Keeps a grid of voice scopes and their names up to date in one of two ways. With the texture
 * path the engine draws the scopes, the base class shows them, and onTick() here only follows the
 * voice count and the names. Without it the sampler pulls the samples and paintFallback() draws
 * them. Both ways fill channels_ and names_, from which paintOverlay() paints the names last.
 */
#include "visualizers/channel_scope_widget.h"

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"

#include <QPainter>

#include <algorithm>

ChannelScopeWidget::ChannelScopeWidget(QuavenAudio& audio, int columns, QWidget* parent,
                                       VizFrameReader reader)
    : EngineEffectView(audio, parent, std::move(reader)), columns_(columns) {
  applySettings();
  if (auto* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, [this] {
      applySettings();
      refreshNames(channels_);
      update();
    });
}

void ChannelScopeWidget::applySettings() {
  const auto* s = UserSettings::instance();
  if (!s) return;
  audio_.vizWake();
  audio_.scopeSetGrid(s->vizVoiceGrid());
  audio_.setVizLineWidth(s->vizLineThickness());
  audio_.setCrtFlags(int(s->crtFlags()));
  const qint64 c = s->scopeColor();
  // The colour is packed as 0xRRGGBB: 0x00FF44 gives 0, 1 and about 0.267.
  audio_.setScopeColor(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

qint64 ChannelScopeWidget::registerTexture(int w, int h) { return audio_.scopeRegister(w, h); }
void ChannelScopeWidget::renderTexture() { audio_.scopeRenderAndNotify(); }

void ChannelScopeWidget::afterRegister(qint64) {
  if (const auto* s = UserSettings::instance()) audio_.scopeSetGrid(s->vizVoiceGrid());
}

void ChannelScopeWidget::onTick(qint64 us) {
  const auto* s = UserSettings::instance();
  const bool namesOn = s && s->vizVoiceNames();
  const qint64 source = s ? s->vizVoiceNameSource() : 0;
  if (usesTexture()) {
    EngineEffectView::onTick(us);
    const int n = std::clamp(audio_.channelCount(), 0, scopes::kMaxVoices);
    // A new voice count changes the grid, so the names are read again and the view is repainted at
    // once.
    if (n != channels_) {
      channels_ = n;
      refreshNames(n);
      update();
      return;
    }
    if (!audio_.vizShouldRender()) return;
    // Names are read again when the instruments change, else on every 30th tick without such a
    // change. Ticks on which the engine should not render are left out of that count.
    if (voiceNames_.instrumentsChanged(audio_, n, namesOn, source)) {
      nameTick_ = 0;
      refreshNames(n);
    } else if (++nameTick_ >= 30) {
      nameTick_ = 0;
      refreshNames(n);
    }
    return;
  }
  const bool dirty = sampler_.tick(audio_);
  const bool instr = audio_.vizShouldRender() &&
                     voiceNames_.instrumentsChanged(audio_, sampler_.channels(), namesOn, source);
  if (dirty || instr) {
    channels_ = sampler_.channels();
    refreshNames(channels_);
    update();
  }
}

void ChannelScopeWidget::refreshNames(int n) {
  const auto* s = UserSettings::instance();
  const QStringList next =
      voiceNames_.names(audio_, n, s && s->vizVoiceNames(), s ? s->vizVoiceNameSource() : 0);
  if (next != names_) {
    names_ = next;
    update();
  }
}

void ChannelScopeWidget::paintFallback(QPainter& p) {
  const auto* s = UserSettings::instance();
  scopes::paintChannelScopes(p, size(), sampler_, columns_, s ? s->vizVoiceGrid() : true,
                             s ? s->vizLineThickness() : 2.0, QRgb(s ? s->scopeColor() : 0x00FF44));
}

void ChannelScopeWidget::paintOverlay(QPainter& p) {
  const auto* s = UserSettings::instance();
  if ((s && !s->vizVoiceNames()) || channels_ == 0 || names_.isEmpty()) return;
  // The names need the same columns as the cells beneath them, and each way of drawing has its own
  // rule for these.
  const int cols = usesTexture() ? scopes::glBestCols(channels_, width(), height())
                                 : scopes::fallbackCols(columns_, channels_);
  nameLayer_.paint(p, size(), names_, channels_, cols);
}
