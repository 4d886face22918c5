/*
 * Passes settings, frame ticks and pitch-range gestures on to the engine, which holds the range
 * itself. On a due tick the texture path sets the frame time and renders; the other path copies
 * the engine's window of notes and repaints. Gestures compute a new range from the current one or
 * from one saved when they began, and all go through setRange, which also switches the view to
 * manual.
 */
#include "visualizers/notes_scope_widget.h"

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "visualizers/scope_logic.h"

#include <QPainter>

NotesScopeWidget::NotesScopeWidget(QuavenAudio& audio, QWidget* parent, VizFrameReader reader)
    : RangeEffectView(audio, parent, std::move(reader), DragArbiter::Axis::vertical) {
  audio_.setLookaheadSeconds(2.0);
  pushStyle();
  if (auto* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, [this] { pushStyle(); });
  // Only the fallback path reads these buffers. They stay empty when the GPU is available, and
  // onTick tests for that before it reads a window.
  if (!audio_.vizGpuAvailable()) {
    windowBuf_.assign(QuavenAudio::kNotesMaxRows * QuavenAudio::kNotesRowLength, 0.f);
    notesData_.assign(windowBuf_.size(), 0.f);
  }
  initManual(audio_.notevizIsManual());
}

void NotesScopeWidget::pushStyle() {
  const auto* s = UserSettings::instance();
  if (!s) return;
  audio_.vizWake();
  audio_.setNotePalette(int(s->notePalette()));
  audio_.setNoteStyle(s->noteBoxStyle() ? 1 : 0);
  audio_.setNoteColorMode(int(s->noteColorMode()));
}

qint64 NotesScopeWidget::registerTexture(int w, int h) { return audio_.notevizRegister(w, h); }
void NotesScopeWidget::renderTexture() { audio_.notevizRenderAndNotify(); }

void NotesScopeWidget::onTick(qint64 us) {
  if (!audio_.vizFrameDue()) return;
  if (usesTexture()) {
    if (textureId() >= 0) {
      audio_.vizSetFrameTime(us / 1'000'000.0);
      renderAndShow();
    }
    return;
  }
  if (windowBuf_.empty()) return;
  const int n = audio_.notesWindow(windowBuf_);
  // Only the n rows just read are copied. Rows after them keep older values, so voiceCount_ must
  // go to the painter along with the data.
  if (n > 0)
    std::copy_n(windowBuf_.begin(), size_t(n) * QuavenAudio::kNotesRowLength, notesData_.begin());
  voiceCount_ = n;
  update();
}

void NotesScopeWidget::paintFallback(QPainter& p) {
  scopes::paintNotesWindow(p, size(), notesData_, voiceCount_);
}

void NotesScopeWidget::setRange(std::pair<double, double> r) {
  audio_.notevizSetRange(r.first, r.second);
  enterManual();
}

void NotesScopeWidget::zoomAt(QPointF pos, double f) {
  setRange(note_range::zoomAround(audio_.notevizRangeLo(), audio_.notevizRangeHi(), fy(pos), f));
}

// zoomDrag and pinchUpdate apply their factor to this saved range, not to the current one, so
// successive updates of one gesture do not compound.
void NotesScopeWidget::zoomDragStart(QPointF pos) {
  startLo_ = audio_.notevizRangeLo();
  startHi_ = audio_.notevizRangeHi();
  startFy_ = fy(pos);
}

void NotesScopeWidget::zoomDrag(double f) {
  setRange(note_range::zoomAround(startLo_, startHi_, startFy_, f));
}

void NotesScopeWidget::panBy(QPointF d) {
  setRange(note_range::pan(audio_.notevizRangeLo(), audio_.notevizRangeHi(), d.y(), height()));
}

void NotesScopeWidget::pinchStart(QPointF focal) { zoomDragStart(focal); }

void NotesScopeWidget::pinchUpdate(double scale, QPointF focal) {
  setRange(note_range::pinch(startLo_, startHi_, startFy_, scale, fy(focal)));
}

void NotesScopeWidget::setEngineAuto() { audio_.notevizSetAuto(); }
