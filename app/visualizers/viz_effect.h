#pragma once
// VizEffect: the effects of the visualizer area, in chooser order, and the rules that pick
// which of them a track can show. `VizEngineFacts` is what those rules read of the engine,
// taken once per decision so that the rules are plain functions. Any thread.

#include <QList>
#include <QString>

class QuavenAudio;

enum class VizEffect { stereo = 0, spectrum, voices, notes, piano, patterns, projectm };

namespace viz_effect {

inline constexpr int kCount = 7;
QList<VizEffect> all();
QString nameOf(VizEffect effect);
// The stored choice: an unknown text reads as stereo.
VizEffect fromName(const QString& name);
uint iconOf(VizEffect effect);  // Material code point
QString labelOf(VizEffect effect);

}  // namespace viz_effect

struct VizEngineFacts {
  int voiceCountRaw = 0;
  bool patternSupported = false;
  QString backendName;
  bool vizGpu = false;          // texture registration
  bool spectrum = false;        // spectrum registration
  bool pianoOptions = false;    // piano options
  bool patternOptions = false;  // pattern renderer options
  bool projectm = false;        // projectM view offered

  // Read from the binding.
  static VizEngineFacts read(QuavenAudio& audio);
};

bool vizAvailableFor(VizEffect effect, const VizEngineFacts& facts);
// The effect shown for a choice: the choice when available; the note scope in place of an
// unavailable pattern view when the track has voices; the oscilloscope otherwise.
VizEffect vizEffectiveEffect(VizEffect active, const VizEngineFacts& facts);
QList<VizEffect> vizAvailableEffects(const VizEngineFacts& facts);
// Whether an effect needs the engine's note look-ahead.
bool vizUsesLookahead(VizEffect effect);
