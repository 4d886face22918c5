#pragma once
// PianoLegend: the names under the piano picture, in their note colours: each voice's name
// (colour by voice), or the instruments heard from 0.35 s before the playing position to
// the piano's look-ahead (colour by instrument), falling back to the voices' current
// instruments. An instrument change reaches the legend at most once a second. UI thread.

#include <QList>
#include <QRgb>
#include <QStringList>

#include <array>
#include <cstdint>

class QuavenAudio;
class UserSettings;

class PianoLegend {
public:
  struct Entries {
    QStringList names;
    QList<QRgb> colors;
    friend bool operator==(const Entries&, const Entries&) = default;
  };

  QList<int> visibleInstruments(QuavenAudio& audio);
  // True at most once per second after the window's instruments changed; only with the
  // legend on and colour by instrument.
  bool holdElapsed(QuavenAudio& audio, const UserSettings& settings, qint64 nowMs);
  Entries build(QuavenAudio& audio, const UserSettings& settings);

private:
  std::array<int32_t, 64> windowBuf_{};
  std::array<int32_t, 32> voiceBuf_{};
  QList<int> last_;
  bool pending_ = false;
  qint64 nextMs_ = 0;
};
