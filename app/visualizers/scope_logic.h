#pragma once
// The channel scopes' and note scope's logic without widgets: the grids the names follow,
// note names from frequencies, the fallback sampler that keeps one waveform per voice from
// the engine's per-channel data, the voice-name list (voice or instrument names), and the
// two fallback painters. UI thread for the engine calls; the painters draw on any QPainter.

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

class QPainter;
class QuavenAudio;

namespace scopes {

inline constexpr int kMaxVoices = 32;
inline constexpr int kWindow = 735;  // one 60th of a second at 44,100 Hz

// The engine's scope layout: the column count whose cells are nearest to 2:1.
int glBestCols(int voices, double width, double height);
// The fallback grid: min(columns, voices) columns.
int fallbackCols(int columns, int voices);
QString noteFromHz(double hz);

// The engine's name of a voice for a legend: empty when the engine cannot spell it.
QString voiceName(QuavenAudio& audio, int voice);

// Pulls each voice's newest samples and frequency every frame; a voice that stops
// delivering while playing goes flat on its fourth frame.
class ScopeSampler {
public:
  // Answers whether anything changed (voice count or a waveform).
  bool tick(QuavenAudio& audio);
  int channels() const { return channels_; }
  const std::array<std::array<int8_t, kWindow>, kMaxVoices>& samples() const { return samples_; }
  const std::array<double, kMaxVoices>& freqs() const { return freqs_; }

private:
  std::array<std::array<int8_t, kWindow>, kMaxVoices> samples_{};
  std::array<double, kMaxVoices> freqs_{};
  std::array<qint64, kMaxVoices> lastWritePos_ = filled(-1);
  std::array<int, kMaxVoices> staleTicks_{};
  std::array<int8_t, kWindow> buffer_{};
  int channels_ = 0;
  static std::array<qint64, kMaxVoices> filled(qint64 v) {
    std::array<qint64, kMaxVoices> a;
    a.fill(v);
    return a;
  }
};

// The names over the scope cells.
class VoiceNames {
public:
  // Whether the instruments the voices sound changed (only with names on and source 1).
  bool instrumentsChanged(QuavenAudio& audio, int voices, bool namesOn, qint64 source);
  // The names to show (empty when names are off).
  QStringList names(QuavenAudio& audio, int voices, bool namesOn, qint64 source) const;

private:
  std::array<int32_t, 32> noteInstr_{};
  std::array<int32_t, 32> voiceInstr_{};
  QList<int> voiceInstruments_;
};

void paintChannelScopes(QPainter& p, QSizeF size, const ScopeSampler& sampler, int columns,
                        bool grid, double thickness, QRgb color);
// The names laid over a grid of cols columns, drawn in place.
void paintVoiceNames(QPainter& p, QSizeF size, const QStringList& names, int voices, int cols);

// paintVoiceNames() kept as one small picture per name, set again only when the names, the
// grid, the size, the painter's font or its pixel ratio change: outlining each name every
// frame cost more paint than the scopes' frame itself.
class VoiceNameLayer {
public:
  void paint(QPainter& p, QSizeF size, const QStringList& names, int voices, int cols);
  // How many times the pictures were set.
  int builds() const { return builds_; }

private:
  struct Label {
    QPointF at;  // a whole device pixel
    QImage image;
  };
  void build(const QFont& font, QSizeF size, const QStringList& names, int voices, int cols,
             qreal dpr);
  bool built_ = false;
  QFont font_;
  QSizeF size_;
  QStringList names_;
  int voices_ = 0, cols_ = 0;
  qreal dpr_ = 1;
  int builds_ = 0;
  std::vector<Label> labels_;
};
// Notes window fallback: 256 columns of one frequency per voice, oldest first.
void paintNotesWindow(QPainter& p, QSizeF size, const std::vector<float>& data, int voices);

}  // namespace scopes
