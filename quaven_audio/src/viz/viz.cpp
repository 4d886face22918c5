/*
 * Runs the frame cycle of the one view slot. A frame is claimed under lock_, drawn with the lock
 * released into a buffer that is neither in front nor pinned, and put in front under the lock
 * again; acquire() then pins that front buffer for a reader until release(). Both writers,
 * renderAndNotify() and publish(), carry the texture id they began with, so a frame finished after
 * the slot changed hands is dropped. The drawing reads styles_ and state_ without lock_, so
 * changes to them belong on the main loop.
 */
#include "viz/viz.h"

#include <algorithm>

#include "engine.h"

namespace qa::viz {

Viz& Viz::instance() {
  static Viz viz;
  return viz;
}

// Ids count up from 1 and are not reused, which lets a writer see by comparing ids that its view
// is gone. Registering over a live view replaces it and still adds to the count, so two
// registrations need two unregister() calls before the slot empties.
int64_t Viz::registerView(Kind kind, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
  std::lock_guard lock(lock_);
  kind_ = kind;
  width_ = width;
  height_ = height;
  textureId_ = nextId_++;
  ++registrations_;
  front_ = -1;  // the old view's frame is not this one's
  state_ = ViewState{};
  woken_ = true;
  return textureId_;
}

int Viz::resize(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
  std::lock_guard lock(lock_);
  if (kind_ == Kind::None) return -1;
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    woken_ = true;
  }
  return 0;
}

void Viz::unregister() {
  std::lock_guard lock(lock_);
  if (registrations_ > 0) --registrations_;
  if (registrations_ > 0) return;
  kind_ = Kind::None;
  textureId_ = -1;
  front_ = -1;
  // The buffers stay for the next view: touching fresh pages costs more than drawing a frame.
}

void Viz::releaseBuffers() {
  std::lock_guard lock(lock_);
  if (registrations_ > 0) return;
  // A pinned buffer or one being drawn keeps its memory, as a pointer into it is in use. Assigning
  // a new Buffer gives the pixels back, where clear() would keep the capacity.
  for (Buffer& b : buffers_)
    if (b.pins == 0 && !b.drawing) b = Buffer{};
}

int Viz::registrations() {
  std::lock_guard lock(lock_);
  return registrations_;
}

Kind Viz::kind() {
  std::lock_guard lock(lock_);
  return kind_;
}

void Viz::setNotifier(QuavenVizFrameNotifier notifier, void* user) {
  std::lock_guard lock(lock_);
  notifier_ = notifier;
  notifierUser_ = user;
}

void Viz::renderAndNotify(Kind kind) {
  int target = -1, w, h, previous;
  int64_t id;
  {
    std::lock_guard lock(lock_);
    if (kind_ != kind || kind_ == Kind::None) return;
    w = width_;
    h = height_;
    id = textureId_;
    previous = front_;
    target = freeBufferLocked();
    if (target < 0) return;  // readers hold every other buffer: skip this frame
    buffers_[target].drawing = true;
    // The pattern view copies rows that only moved from the frame before: pinned meanwhile.
    const Buffer* before = previous >= 0 ? &buffers_[previous] : nullptr;
    if (kind == Kind::Pattern && before && before->width == w && before->height == h &&
        before->rows.width == w && before->rows.height == h) {
      ++buffers_[previous].pins;
      state_.previous = before->px.data();
      state_.previousRows = &before->rows;
      state_.previousOpaque = before->opaque;
    }
  }
  Buffer& b = buffers_[target];  // neither published nor pinned: ours alone until published
  if (b.width != w || b.height != h) {
    b.px.resize(static_cast<size_t>(w) * h);  // keeps what it has: a smaller size touches no page
    b.width = w;
    b.height = h;
  }
  state_.dt = paced();
  state_.unchangedRows.clear();

  Canvas canvas(b.px.data(), w, h, &b.rows);
  switch (kind) {
    case Kind::Scope: {
      // A trail needs a front frame of the same size to start from, so the first frame after a
      // registration or a size change is drawn without one.
      const bool persistence = (styles_.crtFlags & CrtPersistence) && previous >= 0 &&
                               buffers_[previous].width == w && buffers_[previous].height == h;
      if (persistence) {
        std::lock_guard lock(lock_);  // the front buffer may be pinned, but is never written
        canvas.copyFrom(buffers_[previous].px.data(), false);
      }
      drawScope(canvas, styles_, state_, persistence);
      break;
    }
    case Kind::Channels:
      drawChannels(canvas, styles_, state_);
      break;
    case Kind::Notes:
      drawNotes(canvas, styles_, state_);
      break;
    case Kind::Pattern:
      drawPattern(canvas, styles_, state_);
      break;
    case Kind::Spectrum:
      drawSpectrum(canvas, styles_, state_);
      break;
    case Kind::Piano:
      drawPiano(canvas, styles_, state_);
      break;
    case Kind::ProjectM:  // drawn on its own thread, through publish()
    case Kind::None:
      break;
  }
  canvas.finish();
  state_.fresh = false;
  // The pointer doubles as the record that a pin was taken above, so it is read before it is
  // cleared.
  const bool pinnedBefore = state_.previous;
  state_.previous = nullptr;
  state_.previousRows = nullptr;

  QuavenVizFrameNotifier notify;
  void* user;
  {
    std::lock_guard lock(lock_);
    // The claim and the pin are undone before the id check can return, or an abandoned frame would
    // leave its buffers out of use.
    b.drawing = false;
    b.opaque = canvas.opaque();
    if (pinnedBefore) --buffers_[previous].pins;
    if (textureId_ != id) return;  // replaced while drawing
    b.changedKnown = front_ >= 0 && changedTiles(buffers_[front_].rows, b.rows, b.changed);
    // unchangedRows compares with the frame at previous, so it holds only while that one is still
    // in front. A pair (10, 42) clears the entries 10 to 41.
    if (b.changedKnown && front_ == previous)
      for (const auto& [top, bottom] : state_.unchangedRows)
        std::fill(b.changed.begin() + top, b.changed.begin() + bottom, 0);
    front_ = target;
    notifiedSerial_ = ++serial_;
    notify = notifier_;
    user = notifierUser_;
  }
  // Called with lock_ released: the notifier may call acquire() at once, and a std::mutex must not
  // be locked twice by one thread.
  if (notify) notify(user, id);
}

double Viz::paced() {
  const auto now = std::chrono::steady_clock::now();
  // With lastFrame_ still at its epoch there was no frame yet, which counts as 1/60 s; after a
  // pause of two seconds the clamp answers 0.25.
  const double dt =
      lastFrame_.time_since_epoch().count() == 0
          ? 1.0 / 60
          : std::clamp(std::chrono::duration<double>(now - lastFrame_).count(), 0.0, 0.25);
  lastFrame_ = now;
  // Lowered before the drawing, so a wake() from the notifier survives and brings another frame.
  woken_ = false;
  drewAtRest_ = !Engine::instance().isPlaying();
  return dt;
}

// The caller holds lock_. The front buffer is left out even when unpinned, since a reader may
// acquire it at any moment; with 0 in front and 1 pinned the answer is 2.
int Viz::freeBufferLocked() const {
  for (int i = 0; i < 3; ++i)
    if (i != front_ && buffers_[i].pins == 0 && !buffers_[i].drawing) return i;
  return -1;
}

bool Viz::slotFor(Kind kind, int64_t& textureId, int& width, int& height) {
  std::lock_guard lock(lock_);
  if (kind_ != kind || kind_ == Kind::None) return false;
  textureId = textureId_;
  width = width_;
  height = height_;
  return true;
}

bool Viz::publish(int64_t textureId, int width, int height,
                  const std::function<bool(uint8_t*, int)>& draw) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  int target;
  {
    std::lock_guard lock(lock_);
    if (textureId != textureId_) return false;
    target = freeBufferLocked();
    if (target < 0) return false;
    buffers_[target].drawing = true;
  }
  Buffer& b = buffers_[target];  // ours alone until published
  if (b.width != width || b.height != height) {
    b.px.resize(static_cast<size_t>(width) * height);
    b.width = width;
    b.height = height;
  }
  b.rows.forget();  // drawn without a canvas
  const bool drawn = draw(reinterpret_cast<uint8_t*>(b.px.data()), width * 4);
  std::lock_guard lock(lock_);
  b.drawing = false;
  b.opaque = false;  // unknown: the reader looks
  b.changedKnown = false;
  if (!drawn || textureId != textureId_) return false;
  front_ = target;
  ++serial_;
  return true;
}

void Viz::notifyPublished(int64_t textureId) {
  QuavenVizFrameNotifier notify;
  void* user;
  {
    std::lock_guard lock(lock_);
    // Several frames published between two calls give one notification: with serial_ at 8 and
    // notifiedSerial_ at 5, the notifier runs once and both stand at 8.
    if (textureId != textureId_ || front_ < 0 || serial_ == notifiedSerial_) return;
    notifiedSerial_ = serial_;
    notify = notifier_;
    user = notifierUser_;
  }
  if (notify) notify(user, textureId);
}

int Viz::acquire(int64_t textureId, QuavenVizFrame* out) {
  if (!out) return 0;
  std::lock_guard lock(lock_);
  if (textureId != textureId_ || front_ < 0) return 0;
  Buffer& b = buffers_[front_];
  // The pin keeps freeBufferLocked() from handing this buffer to a writer, so the pixels stay as
  // they are until release(). Each successful acquire() adds a pin of its own.
  ++b.pins;
  out->pixels = reinterpret_cast<const uint8_t*>(b.px.data());
  out->width = b.width;
  out->height = b.height;
  out->stride = b.width * 4;
  out->token = front_;
  out->textureId = textureId_;
  out->serial = serial_;
  out->flags = b.opaque ? QUAVEN_VIZ_FRAME_OPAQUE : 0;
  out->changed = b.changedKnown ? b.changed.data() : nullptr;
  out->tileShift = b.rows.tileShift;
  return 1;
}

void Viz::release(int token) {
  std::lock_guard lock(lock_);
  if (token < 0 || token >= 3) return;
  if (buffers_[token].pins > 0) --buffers_[token].pins;
}

void Viz::setMaxFps(int fps) { maxFps_ = std::clamp(fps, 0, 1000); }

void Viz::wake() { woken_ = true; }

void Viz::setFrameTime(double seconds) {
  if (std::isfinite(seconds)) frameTime_ = seconds;
}

bool Viz::shouldRender() const {
  return woken_ || Engine::instance().isPlaying() || !drewAtRest_;
}

bool Viz::frameDue() {
  if (woken_) return true;
  // At rest nothing moves: one frame after playback stops, then none until woken.
  if (!Engine::instance().isPlaying() && drewAtRest_) return false;
  if (maxFps_ <= 0) return true;
  // A cap of 60 waits 1/60 - 1/120 s, about 8.3 ms, and a cap of 30 waits 25 ms; from 120 up the
  // limit is zero or less and each call is due.
  const auto since = std::chrono::steady_clock::now() - lastFrame_;
  // Half a 60 Hz display frame of slack: the display's frames are handled a few
  // milliseconds early or late, and a frame drawn late must not make the next, timely one
  // wait; a 30 fps cap still takes every other display frame.
  return since >= std::chrono::duration<double>(1.0 / maxFps_ - 1.0 / 120);
}

void Viz::setArtwork(const uint8_t* rgba, int width, int height, float opacity) {
  if (!rgba || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    clearArtwork();
    return;
  }
  styles_.art.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
  styles_.artWidth = width;
  styles_.artHeight = height;
  styles_.artOpacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
  ++styles_.artSerial;
  woken_ = true;
}

void Viz::setArtworkOpacity(float opacity) {
  styles_.artOpacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
  woken_ = true;
}

void Viz::clearArtwork() {
  styles_.art.clear();
  styles_.artWidth = styles_.artHeight = 0;
  ++styles_.artSerial;
  woken_ = true;
}

}  // namespace qa::viz
