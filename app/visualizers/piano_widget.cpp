/*
 * Connects the piano picture to the engine. Settings are pushed on construction and on each
 * change; a tick refreshes the legend and, when a frame is due, renders the texture, over which
 * paintOverlay draws the legend band. Gestures compute a new key range with piano_range and pass
 * through setView, which hands it to the engine and switches to manual. The engine holds the
 * current range; this class stores just the range at the start of a drag or pinch.
 */
#include "visualizers/piano_widget.h"

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>

PianoWidget::PianoWidget(QuavenAudio& audio, QWidget* parent, VizFrameReader reader)
    : RangeEffectView(audio, parent, std::move(reader), DragArbiter::Axis::horizontal) {
  applySettings();
  if (auto* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, [this] { applySettings(); });
  initManual(audio_.pianovizIsManual());
}

void PianoWidget::applySettings() {
  const auto* s = UserSettings::instance();
  if (!s) return;
  audio_.vizWake();
  audio_.setNotePalette(int(s->notePalette()));
  audio_.setPianoOptions(int(s->pianoMode()), int(s->pianoColorMode()), s->pianoGlow(),
                         s->pianoLighting());
  // Piano mode 1 asks for two seconds of upcoming notes; other modes reset the look-ahead to zero,
  // so a former mode's value does not linger.
  audio_.setLookaheadSeconds(s->pianoMode() == 1 ? 2.0 : 0.0);
  refreshLegend();
}

qint64 PianoWidget::registerTexture(int w, int h) { return audio_.pianovizRegister(w, h); }
void PianoWidget::renderTexture() { audio_.pianovizRenderAndNotify(); }

void PianoWidget::onTick(qint64 us) {
  const auto* s = UserSettings::instance();
  if (s && audio_.vizShouldRender()) {
    if (legendLogic_.holdElapsed(audio_, *s, QDateTime::currentMSecsSinceEpoch())) {
      tickCount_ = 0;
      refreshLegend();
    } else if (++tickCount_ % 30 == 0) {
      // The slow refresh picks up changes that holdElapsed does not report, such as names in
      // colour by voice, where it answers false.
      refreshLegend();
    }
  }
  if (textureId() >= 0 && audio_.vizFrameDue()) {
    audio_.vizSetFrameTime(us / 1'000'000.0);
    renderAndShow();
  }
}

void PianoWidget::refreshLegend() {
  const auto* s = UserSettings::instance();
  if (!s) return;
  PianoLegend::Entries next = legendLogic_.build(audio_, *s);
  // Unchanged entries cause no repaint, which keeps the periodic refresh cheap.
  if (next == legend_) return;
  legend_ = std::move(next);
  update();
}

void PianoWidget::paintOverlay(QPainter& p) {
  if (legend_.names.isEmpty()) return;
  QFont f = font();
  f.setPixelSize(8);
  const QFontMetricsF fm(f);
  // Lay the entries out in centred lines, 7 px apart, 1 px between lines.
  struct Item {
    double w;
    int index;
  };
  QList<QList<Item>> lines(1);
  double lineW = 0;
  const double maxW = width() - 12;
  for (int i = 0; i < legend_.names.size(); ++i) {
    const double w = 7 + 3 + fm.horizontalAdvance(legend_.names[i]);
    // With a width of 212, maxW is 200: two 90 px entries take 187, and a third would reach 284,
    // so it starts a new line. An entry wider than maxW still gets a line of its own, because an
    // empty line never wraps.
    if (!lines.last().isEmpty() && lineW + 7 + w > maxW) {
      lines.append(QList<Item>());
      lineW = 0;
    }
    lineW += (lines.last().isEmpty() ? 0 : 7) + w;
    lines.last().append({w, i});
  }
  const double lineH = std::max(7.0, fm.height() * 1.1);
  const double bandH = 4 + lines.size() * lineH + (lines.size() - 1);
  const QRectF band(0, height() - bandH, width(), bandH);
  p.fillRect(band, QColor(0, 0, 0, 140));
  p.setFont(f);
  p.setRenderHint(QPainter::Antialiasing);
  double y = band.top() + 2;
  for (const auto& line : lines) {
    double total = 0;
    for (const auto& it : line) total += it.w;
    total += 7 * (line.size() - 1);
    double x = (width() - total) / 2;
    for (const auto& it : line) {
      // The colour list is indexed by entry, so a shorter list falls back to the voice colour of
      // that index.
      const QRgb c = it.index < legend_.colors.size()
                         ? legend_.colors[it.index]
                         : UserSettings::instance()->noteVoiceColor(it.index);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(c));
      p.drawRoundedRect(QRectF(x, y + (lineH - 7) / 2, 7, 7), 2, 2);
      p.setPen(Qt::white);
      p.drawText(QPointF(x + 10, y + (lineH - fm.height()) / 2 + fm.ascent()),
                 legend_.names[it.index]);
      x += it.w + 7;
    }
    y += lineH + 1;
  }
}

void PianoWidget::setView(std::pair<double, double> v) {
  audio_.pianovizSetView(v.first, v.second);
  audio_.vizWake();
  enterManual();
}

void PianoWidget::zoomAt(QPointF pos, double f) {
  setView(piano_range::zoomAround(audio_.pianovizViewLo(), audio_.pianovizViewSpan(), fx(pos), f));
}

void PianoWidget::zoomDragStart(QPointF pos) {
  // The range is frozen here because zoomDrag and pinchUpdate receive a factor relative to the
  // start; applying it to the current range would compound it on each move.
  startLo_ = audio_.pianovizViewLo();
  startSpan_ = audio_.pianovizViewSpan();
  startFx_ = fx(pos);
}

void PianoWidget::zoomDrag(double f) {
  setView(piano_range::zoomAround(startLo_, startSpan_, startFx_, f));
}

void PianoWidget::panBy(QPointF d) {
  setView(piano_range::pan(audio_.pianovizViewLo(), audio_.pianovizViewSpan(), d.x(), width()));
}

void PianoWidget::pinchStart(QPointF focal) { zoomDragStart(focal); }

void PianoWidget::pinchUpdate(double scale, QPointF focal) {
  // The start focal point and the present one are both passed, so moving the fingers can shift the
  // range as well as scale it.
  setView(piano_range::pinch(startLo_, startSpan_, startFx_, scale, fx(focal)));
}

void PianoWidget::setEngineAuto() { audio_.pianovizSetAuto(); }
