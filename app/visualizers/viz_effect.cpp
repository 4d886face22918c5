/*
 * Maps each visualizer effect to its stored name, icon and label, and decides which effects a
 * track can show. One table supplies the names, the icons and the chooser order. The availability
 * rules read only a VizEngineFacts snapshot, so one snapshot passed to several of them gives
 * answers that agree; listing and fallback both rest on vizAvailableFor.
 */
#include "visualizers/viz_effect.h"

#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"

#include <array>

namespace viz_effect {

namespace {
struct Row {
  VizEffect effect;
  const char* name;
  uint icon;
};
// Rows must stand in enum order: nameOf and iconOf index by the enum's value, so swapping two rows
// would give both effects the wrong name and icon. The order is also the one all() returns.
constexpr std::array<Row, kCount> kRows = {{
    {VizEffect::stereo, "stereo", 0xE2E3},
    {VizEffect::spectrum, "spectrum", 0xE236},
    {VizEffect::voices, "voices", 0xE6D3},
    {VizEffect::notes, "notes", 0xF0691},
    {VizEffect::piano, "piano", 0xE4BE},
    {VizEffect::patterns, "patterns", 0xE2E9},
    {VizEffect::projectm, "projectm", 0xE0B7},
}};
}  // namespace

QList<VizEffect> all() {
  QList<VizEffect> out;
  for (const auto& r : kRows) out << r.effect;
  return out;
}

QString nameOf(VizEffect effect) { return QString::fromLatin1(kRows[int(effect)].name); }

// The match is exact and case-sensitive: "piano" gives piano, "Piano" falls through to stereo.
VizEffect fromName(const QString& name) {
  for (const auto& r : kRows)
    if (name == QLatin1String(r.name)) return r.effect;
  return VizEffect::stereo;
}

uint iconOf(VizEffect effect) { return kRows[int(effect)].icon; }

QString labelOf(VizEffect effect) {
  const auto& t = l10n();
  switch (effect) {
    case VizEffect::stereo:
      return t.settingsStereo();
    case VizEffect::spectrum:
      return t.vizSpectrum();
    case VizEffect::voices:
      return t.playerVoices();
    case VizEffect::notes:
      return t.vizNotes();
    case VizEffect::piano:
      return t.vizPiano();
    case VizEffect::patterns:
      return t.settingsPatternTitle();
    case VizEffect::projectm:
      return QStringLiteral("projectM");
  }
  return {};
}

}  // namespace viz_effect

VizEngineFacts VizEngineFacts::read(QuavenAudio& audio) {
  VizEngineFacts f;
  f.voiceCountRaw = audio.voiceCountRaw();
  f.patternSupported = audio.patternSupported();
  try {
    f.backendName = audio.backendName();
  } catch (const EngineError&) {
    // No back-end name (nothing loaded): nothing rules the pattern view out by name.
  }
  f.vizGpu = audio.vizGpuAvailable();
  f.spectrum = audio.spectrumAvailable();
  f.pianoOptions = audio.pianoVizAvailable();
  f.patternOptions = audio.patternVizAvailable();
  f.projectm = audio.projectmAvailable();
  return f;
}

bool vizAvailableFor(VizEffect effect, const VizEngineFacts& f) {
  switch (effect) {
    case VizEffect::stereo:
      return true;
    case VizEffect::spectrum:
      return f.spectrum && f.vizGpu;
    case VizEffect::voices:
    case VizEffect::notes:
      return f.voiceCountRaw > 0;
    case VizEffect::piano:
      return f.voiceCountRaw > 0 && f.pianoOptions && f.vizGpu;
    // Pattern support is enough alone; otherwise options, voices and the back-end name must all
    // agree. With 3 voices and options but no support, "libsidplayfp" gives false and another name
    // true.
    case VizEffect::patterns:
      return f.patternSupported || (f.patternOptions && f.voiceCountRaw > 0 &&
                                    f.backendName != QLatin1String("libsidplayfp"));
    case VizEffect::projectm:
      return f.projectm;
  }
  return false;
}

VizEffect vizEffectiveEffect(VizEffect active, const VizEngineFacts& f) {
  if (vizAvailableFor(active, f)) return active;
  // Needs no second check, as a voice count above 0 is the whole condition for notes. An
  // unavailable piano goes to stereo even with voices.
  if (active == VizEffect::patterns && f.voiceCountRaw > 0) return VizEffect::notes;
  return VizEffect::stereo;
}

// Never empty, since stereo passes whatever the facts say.
QList<VizEffect> vizAvailableEffects(const VizEngineFacts& f) {
  QList<VizEffect> out;
  for (VizEffect e : viz_effect::all())
    if (vizAvailableFor(e, f)) out << e;
  return out;
}

bool vizUsesLookahead(VizEffect effect) {
  return effect == VizEffect::notes || effect == VizEffect::piano || effect == VizEffect::patterns;
}
