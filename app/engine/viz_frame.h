#pragma once
// VizFrame: a lease on the newest frame of the engine-drawn view in the one texture slot.
// Move-only; the pixels stay valid and unchanged until the lease ends (the engine draws
// into another buffer meanwhile). A view holds the lease of the frame it shows until the
// next one replaces it.

#include <quaven_audio_frames.h>

#include <QImage>

#include <cstdint>
#include <utility>

class VizFrame {
public:
  using Release = void (*)(int32_t token);

  VizFrame() = default;
  VizFrame(const QuavenVizFrame& frame, Release release, bool bgra = false)
      : frame_(frame), release_(release), bgra_(bgra) {}
  VizFrame(VizFrame&& other) noexcept
      : frame_(other.frame_),
        release_(std::exchange(other.release_, nullptr)),
        bgra_(other.bgra_) {}
  VizFrame& operator=(VizFrame&& other) noexcept {
    if (this != &other) {
      reset();
      frame_ = other.frame_;
      release_ = std::exchange(other.release_, nullptr);
      bgra_ = other.bgra_;
    }
    return *this;
  }
  VizFrame(const VizFrame&) = delete;
  VizFrame& operator=(const VizFrame&) = delete;
  ~VizFrame() { reset(); }

  bool isValid() const { return release_ != nullptr && frame_.pixels != nullptr; }
  int width() const { return frame_.width; }
  int height() const { return frame_.height; }
  int stride() const { return frame_.stride; }
  const uchar* bits() const { return frame_.pixels; }
  qint64 textureId() const { return frame_.textureId; }
  // Counts the frames drawn into the slot: an unchanged serial means nothing new to show.
  quint64 serial() const { return frame_.serial; }
  // Bytes B, G, R, A (QImage's premultiplied ARGB32 here) rather than R, G, B, A.
  bool bgra() const { return bgra_; }
  // The engine knows every pixel to be opaque (else it may or may not be).
  bool opaque() const { return frame_.flags & QUAVEN_VIZ_FRAME_OPAQUE; }
  // Where the frame may differ from the slot's frame before it: a word of tiles per row
  // (bit t: pixels t << tileShift() up to (t + 1) << tileShift()), or null when anywhere.
  const quint64* changedTiles() const {
    return reinterpret_cast<const quint64*>(frame_.changed);
  }
  int tileShift() const { return frame_.tileShift; }

  // The pixels without a copy, valid while this lease lives; copy() to keep them longer.
  QImage image() const {
    if (!isValid()) return {};
    return QImage(
        frame_.pixels, frame_.width, frame_.height, frame_.stride,
        bgra_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied);
  }

  void reset() {
    if (release_) std::exchange(release_, nullptr)(frame_.token);
    frame_ = {};
  }

private:
  QuavenVizFrame frame_{};
  Release release_ = nullptr;
  bool bgra_ = false;
};
