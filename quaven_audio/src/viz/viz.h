// Viz: the engine-drawn views. One texture slot holds the registered view; each register
// replaces the view and counts one registration, each unregister releases one, and the
// slot empties when none is left. Frames are drawn on the CPU into three engine-owned
// buffers: the newest published one is what the app reads (pinned while it reads), another
// is drawn into. Styles, ranges and pacing are process-wide. Drawing happens on the caller's
// thread (the app's main loop), except for views drawn by a thread of their own (projectM),
// which publish through publish(); frame reads may come from any thread.
#pragma once

#include <quaven_audio_frames.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "viz/views.h"

namespace qa::viz {

class Viz {
public:
  static Viz& instance();

  int64_t registerView(Kind kind, int width, int height);
  int resize(int width, int height);  // 0, or -1 without a view
  void unregister();
  int registrations();
  Kind kind();
  // Gives the frame buffers back when no view is registered and no reader holds them.
  void releaseBuffers();
  // Draws the slot's view when it is of this kind, publishes the frame, calls the notifier.
  void renderAndNotify(Kind kind);

  // Views drawn off the main loop. slotFor: the slot's texture id and size when it holds a
  // view of `kind`. publish (any thread): `draw(pixels, stride)` fills a free buffer of
  // width x height with premultiplied RGBA, which then becomes the frame of `textureId`;
  // false when the slot has moved on, no buffer is free or draw fails. notifyPublished (main
  // loop): calls the notifier when a frame of `textureId` came since the last call.
  bool slotFor(Kind kind, int64_t& textureId, int& width, int& height);
  bool publish(int64_t textureId, int width, int height,
               const std::function<bool(uint8_t* pixels, int stride)>& draw);
  void notifyPublished(int64_t textureId);

  void setNotifier(QuavenVizFrameNotifier notifier, void* user);
  int acquire(int64_t textureId, QuavenVizFrame* out);
  void release(int token);

  void setMaxFps(int fps);
  void wake();
  void setFrameTime(double seconds);
  bool frameDue();
  // Whether the views have anything new to show at all (playing, woken, or the frame that
  // shows the rest still to come), whatever the frame cap: the app's per-frame work beside
  // the picture (names, legends) runs only then.
  bool shouldRender() const;
  // Main loop: a frame is being made now; frameDue() counts from here. Answers the seconds
  // since the previous frame (at most 0.25).
  double paced();

  void setArtwork(const uint8_t* rgba, int width, int height, float opacity);
  void setArtworkOpacity(float opacity);
  void clearArtwork();

  // Main loop only, like the drawing that reads them.
  Styles& styles() { return styles_; }

  static constexpr int kMaxSide = 8192;
  static constexpr int kDefaultFps = 60;

private:
  struct Buffer {
    std::vector<uint32_t> px;
    int width = 0, height = 0;
    int pins = 0;
    bool drawing = false;  // a writer holds it
    bool opaque = false;   // every pixel of its frame covers
    RowMemo rows;
    // Where its frame may differ from the frame published before it (when known).
    std::vector<uint64_t> changed;
    bool changedKnown = false;
  };
  int freeBufferLocked() const;
  Viz() = default;

  std::mutex lock_;
  Kind kind_ = Kind::None;
  int width_ = 0, height_ = 0;
  int64_t textureId_ = -1, nextId_ = 1;
  int registrations_ = 0;
  Buffer buffers_[3];
  int front_ = -1;
  uint64_t serial_ = 0;
  uint64_t notifiedSerial_ = 0;
  QuavenVizFrameNotifier notifier_ = nullptr;
  void* notifierUser_ = nullptr;

  // Pacing (main loop).
  int maxFps_ = kDefaultFps;
  bool woken_ = true;
  bool drewAtRest_ = false;
  std::chrono::steady_clock::time_point lastFrame_{};
  double frameTime_ = 0;

  Styles styles_;
  ViewState state_;
};

}  // namespace qa::viz
