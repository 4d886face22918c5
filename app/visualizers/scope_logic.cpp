/*
 * Reads waveforms, frequencies and names per voice from the engine and paints them with QPainter.
 * ScopeSampler::tick() fills the arrays that paintChannelScopes() later reads, so it has to run
 * before a paint to show fresh data. VoiceNames works in two steps as well: instrumentsChanged()
 * stores the instrument list and names() turns it into text. Both name painters take their
 * positions from layOutNames(), so the direct and the cached drawing agree.
 */
#include "visualizers/scope_logic.h"

#include "engine/quaven_audio.h"

#include <quaven_audio_frames.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace scopes {

int glBestCols(int n, double width, double height) {
  return quaven_viz_scope_columns(n, width, height);
}

// The upper bound is at least 1, which keeps the clamp's limits in order with no voices and lets
// callers divide by the result. 6 columns for 4 voices give 4, and 0 columns give 1.
int fallbackCols(int columns, int voices) { return std::clamp(columns, 1, std::max(1, voices)); }

QString noteFromHz(double hz) {
  if (hz <= 0) return {};
  // Semitones are counted from 440 Hz as note 69. 261.63 Hz lies 9 semitones below, so m is 60,
  // which gives kNames[0] and octave 60 / 12 - 1, "C4".
  const double m = std::round(69 + 12 * std::log2(hz / 440.0));
  if (m < 0 || m > 127) return {};
  static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
  const int mi = int(m);
  return QString::fromLatin1(kNames[mi % 12]) + QString::number(mi / 12 - 1);
}

bool ScopeSampler::tick(QuavenAudio& audio) {
  const int n = std::clamp(audio.channelCount(), 0, kMaxVoices);
  const bool changed = n != channels_;
  // Forgetting the write positions makes any position other than -1 count as new, so the voices
  // are read again after the count changes.
  if (changed) {
    staleTicks_.fill(0);
    lastWritePos_.fill(-1);
  }
  const bool playing = audio.isPlaying();
  bool dirty = false;
  for (int i = 0; i < n; ++i) {
    const qint64 pos = audio.channelWritePtr(i);
    if (pos != lastWritePos_[i]) {
      lastWritePos_[i] = pos;
      staleTicks_[i] = 0;
      const int k = audio.channelBufTriggeredNative(i, buffer_);
      // The copy is bounded by the window; a result of zero or less keeps the previous waveform.
      if (k > 0) std::copy_n(buffer_.begin(), std::min(k, kWindow), samples_[i].begin());
      freqs_[i] = audio.channelFreqHz(i);
      dirty = true;
    } else if (playing && ++staleTicks_[i] >= 4) {
      // The stale counter advances only while playing, so a paused picture stays as it was. Once
      // past the limit, a silent voice reports a change on each further tick until its position
      // moves.
      samples_[i].fill(0);
      freqs_[i] = 0.0;
      dirty = true;
    }
  }
  channels_ = n;
  return changed || dirty;
}

// A voice takes the instrument of its note when that is positive, otherwise the voice's own. With
// notes {5, 0}, voices {1, 2, 3} and n = 4 the list becomes {5, 2, 3}. An early return leaves the
// stored list as it was, and names() goes on using it.
bool VoiceNames::instrumentsChanged(QuavenAudio& audio, int n, bool namesOn, qint64 source) {
  if (!namesOn || source != 1 || n <= 0) return false;
  const int a = audio.notesVoiceInstrumentsInto(noteInstr_);
  const int b = audio.voiceInstrumentsInto(voiceInstr_);
  const int m = std::max(a, b);
  if (m <= 0) return false;
  const int k = std::min(n, m);
  QList<int> now;
  for (int i = 0; i < k; ++i) {
    if (i < a && noteInstr_[i] > 0)
      now << noteInstr_[i];
    else if (i < b)
      now << voiceInstr_[i];
    else
      now << 0;
  }
  if (now == voiceInstruments_) return false;
  voiceInstruments_ = now;
  return true;
}

QString voiceName(QuavenAudio& audio, int voice) {
  try {
    return audio.voiceName(voice);
  } catch (const EngineTextError&) {
    return {};
  }
}

QStringList VoiceNames::names(QuavenAudio& audio, int n, bool namesOn, qint64 source) const {
  if (!namesOn) return {};
  QStringList out;
  for (int i = 0; i < n; ++i) {
    // A voice past the end of the stored list counts as having no instrument and falls back to its
    // voice name.
    const int instr = i < voiceInstruments_.size() ? voiceInstruments_[i] : 0;
    if (source >= 1 && instr > 0)
      out << audio.instrumentName(instr);
    else
      out << voiceName(audio, i);
  }
  return out;
}

void paintChannelScopes(QPainter& p, QSizeF size, const ScopeSampler& s, int columns, bool grid,
                        double thickness, QRgb color) {
  const int n = s.channels();
  if (n <= 0) return;
  const int cols = fallbackCols(columns, n);
  // Rounds up, so a partly filled last row gets its space: 5 voices in 2 columns take 3 rows.
  const int rows = (n + cols - 1) / cols;
  const double cw = size.width() / cols, ch = size.height() / rows, hh = ch / 2;
  const QColor line = QColor::fromRgb(color | 0xFF000000u);
  QFont f = p.font();
  f.setPixelSize(9);
  f.setWeight(QFont::Bold);
  p.save();
  p.setFont(f);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < n; ++i) {
    const double x0 = (i % cols) * cw, y0 = (i / cols) * ch;
    p.fillRect(QRectF(x0, y0, cw, ch), QColor::fromRgba(0xFF080808));
    if (grid) {
      p.setPen(QPen(QColor::fromRgba(0xFF252525), 0.5));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(x0, y0, cw, ch));
    }
    const auto& smp = s.samples()[i];
    const int L = kWindow;
    // Aims at about two points per pixel. A cell 100 wide gives ceil(735 / 200) = 4, so 184 points
    // are drawn instead of 735.
    const int stride = std::clamp(int(std::ceil(L / (2 * cw))), 1, L);
    QPainterPath path;
    for (int j = 0; j < L; j += stride) {
      // Positive samples go up from the middle, and full scale stops 2 pixels short of the cell's
      // edge. With hh = 50 a sample of 64 rises by 24.
      const QPointF pt(x0 + double(j) / L * cw, y0 + hh - smp[j] * (hh - 2) / 128.0);
      if (j == 0)
        path.moveTo(pt);
      else
        path.lineTo(pt);
    }
    p.setPen(QPen(line, thickness * 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    const QString note = noteFromHz(s.freqs()[i]);
    if (!note.isEmpty()) {
      p.setPen(line);
      p.drawText(QRectF(x0 + 2, y0 + 2, std::max(0.0, cw - 4), 12), Qt::AlignLeft | Qt::AlignTop,
                 note);
    }
  }
  p.restore();
}

namespace {

struct NameAt {
  QString text;  // elided to its cell
  QPointF at;    // the baseline's start
};

// Where each name sits in a grid of cols columns, and the face it is set in.
std::vector<NameAt> layOutNames(QFont& f, QSizeF size, const QStringList& names, int voices,
                                int cols) {
  std::vector<NameAt> out;
  // Only the names at hand are laid out, but the rows below are counted from voices, so a short
  // list still matches the scopes' grid.
  const int shown = std::clamp(voices, 0, int(names.size()));
  if (shown == 0 || cols < 1) return out;
  const int rows = (voices + cols - 1) / cols;
  const double cw = size.width() / cols, ch = size.height() / std::max(rows, 1);
  // The text follows the tighter side of the cell: 100 by 50 gives min(10, 14) = 10 pixels and a
  // pad of 3.5.
  const double fs = std::clamp(std::min(0.2 * ch, 0.14 * cw), 6.0, 12.0);
  const double pad = std::clamp(0.35 * fs, 1.5, 4.0);
  // This changes the caller's font. The caller has to draw with it afterwards, because the eliding
  // and the baselines are measured with this size and weight.
  f.setPixelSize(std::max(1, int(std::round(fs))));
  f.setWeight(QFont::DemiBold);
  const QFontMetricsF fm(f);
  for (int i = 0; i < shown; ++i) {
    // Skipping keeps the index, so later names stay in their own cells.
    if (names[i].isEmpty()) continue;
    const double w = cw - 2 * pad;
    if (w <= 0) continue;
    out.push_back({fm.elidedText(names[i], Qt::ElideRight, w),
                   QPointF((i % cols) * cw + pad, (i / cols) * ch + pad / 2 + fm.ascent())});
  }
  return out;
}

// A name in white over a dark outline of one pixel, in the painter's font.
void drawName(QPainter& p, QPointF at, const QString& text) {
  // The dark copies come first; drawn later they would cover the white text.
  p.setPen(QColor(0, 0, 0, 204));
  for (const QPointF d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
    p.drawText(at + d, text);
  p.setPen(QColor(255, 255, 255, 191));
  p.drawText(at, text);
}

}  // namespace

void paintVoiceNames(QPainter& p, QSizeF size, const QStringList& names, int voices, int cols) {
  QFont f = p.font();
  const std::vector<NameAt> laid = layOutNames(f, size, names, voices, cols);
  if (laid.empty()) return;
  p.save();
  p.setFont(f);
  for (const NameAt& n : laid) drawName(p, n.at, n.text);
  p.restore();
}

void VoiceNameLayer::paint(QPainter& p, QSizeF size, const QStringList& names, int voices,
                           int cols) {
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // built_ forces the first build even when the arguments equal the fields' defaults.
  if (!built_ || size != size_ || names != names_ || voices != voices_ || cols != cols_ ||
      dpr != dpr_ || p.font() != font_)
    build(p.font(), size, names, voices, cols, dpr);
  for (const Label& l : labels_) p.drawImage(l.at, l.image);
}

void VoiceNameLayer::build(const QFont& font, QSizeF size, const QStringList& names, int voices,
                           int cols, qreal dpr) {
  built_ = true;
  font_ = font;
  size_ = size;
  names_ = names;
  voices_ = voices;
  cols_ = cols;
  dpr_ = dpr;
  ++builds_;
  labels_.clear();
  QFont f = font;
  const std::vector<NameAt> laid = layOutNames(f, size, names, voices, cols);
  // Measured after layOutNames() has set the size and weight in f.
  const QFontMetricsF fm(f);
  for (const NameAt& n : laid) {
    // The outline and the edge's smoothing reach past the glyphs' box. The picture starts
    // on a whole device pixel, so the glyphs fall on the same pixels as drawn in place.
    const QRectF box = fm.boundingRect(n.text).translated(n.at).adjusted(-3, -3, 3, 3);
    // At a ratio of 1.5 a left edge of 10.3 becomes device pixel 15, and l.at becomes 10.0.
    const QPoint from(int(std::floor(box.left() * dpr)), int(std::floor(box.top() * dpr)));
    const QPoint to(int(std::ceil(box.right() * dpr)), int(std::ceil(box.bottom() * dpr)));
    Label l;
    l.at = QPointF(from) / dpr;
    l.image = QImage(to.x() - from.x(), to.y() - from.y(), QImage::Format_ARGB32_Premultiplied);
    // A picture that can't be created is left out, and is not tried again until an input of
    // paint() changes.
    if (l.image.isNull()) continue;
    // Set before the painter opens, so that q draws in logical units like the target painter.
    l.image.setDevicePixelRatio(dpr);
    l.image.fill(Qt::transparent);
    QPainter q(&l.image);
    q.setFont(f);
    drawName(q, n.at - l.at, n.text);
    q.end();
    labels_.push_back(std::move(l));
  }
}

void paintNotesWindow(QPainter& p, QSizeF size, const std::vector<float>& data, int voices) {
  const double W = size.width(), H = size.height();
  p.fillRect(QRectF(0, 0, W, H), QColor::fromRgba(0xFF0A0A0A));
  if (voices <= 0) return;
  const double cw = W / 256.0;
  // A bar is 1.6 semitones high within its limits: H = 420 gives 5 * 1.6 = 8.
  const double h = std::clamp(H / 84.0 * 1.6, 3.0, 10.0);
  for (int i = 0; i < voices; ++i) {
    // Steps of 137.508 degrees keep neighbouring voices apart in hue: 0, 137.5, 275.0, then 52.5
    // after wrapping.
    const QColor color = QColor::fromHsvF(std::fmod(i * 137.508, 360.0) / 360.0, 0.55, 1.0);
    for (int t = 0; t < 256; ++t) {
      // The data holds one value per voice for each time step: with 4 voices, step 2 of voice 1 is
      // at index 9. Indexes grow with t, so the first one past the end finishes this voice.
      const size_t idx = size_t(t) * size_t(voices) + size_t(i);
      if (idx >= data.size()) break;
      const double f = data[idx];
      if (f <= 1.0) continue;
      // The height spans 84 semitones from note 24 up. 440 Hz gives (69 - 24) / 84 = 0.536, and
      // with H = 420 the bar is centred at 195.
      const double pos = std::clamp((12 * std::log2(f / 440.0) + 69 - 24) / 84.0, 0.0, 1.0);
      const double y = (1 - pos) * H - h / 2;
      // The extra pixel of width overlaps the next column and hides seams at fractional positions.
      p.fillRect(QRectF(t * cw, y, cw + 1, h), color);
    }
  }
}

}  // namespace scopes
