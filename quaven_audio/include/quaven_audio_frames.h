/* Frames of the engine-drawn views, beside the 171 functions of quaven_audio_abi.h.
 *
 * The engine draws its views on the CPU into frames it owns. There is one texture slot:
 * each *_register call puts its view there (replacing the one before) and answers a new
 * texture id; quaven_viz_unregister releases one registration, and the slot empties only
 * when every registration has been released, so two views alive at once never unregister
 * each other. A *_render_and_notify call draws the slot's view when it is of its kind, then
 * calls the notifier with the texture id on the calling thread.
 *
 * The app reads the newest frame with quaven_viz_frame_acquire and hands it back with
 * quaven_viz_frame_release: pixels are premultiplied RGBA, rows top to bottom, and stay
 * untouched until released (the engine draws into another buffer meanwhile). After
 * quaven_viz_set_frame_bgra(1) the frames drawn from then on hold bytes B, G, R, A instead:
 * the 32-bit words 0xAARRGGBB of a little-endian machine, which a screen shows as they are;
 * 0 returns to RGBA. After quaven_viz_set_frame_on_black(1) a view draws what it would leave
 * see-through on opaque black instead (the same colours, with full alpha), for an app that
 * shows every frame on black; 0 returns to see-through. */
#ifndef QUAVEN_AUDIO_FRAMES_H
#define QUAVEN_AUDIO_FRAMES_H

#include <stdint.h>

typedef struct QuavenVizFrame {
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t stride; /* bytes per row */
  int32_t token;  /* give back to quaven_viz_frame_release */
  int64_t textureId;
  uint64_t serial; /* counts the frames drawn into the slot */
  int32_t flags;   /* QUAVEN_VIZ_FRAME_* */
  /* Where this frame may differ from the slot's frame of serial - 1, or null when anywhere:
   * a word per row, its bit t set when pixels (t << tileShift) up to ((t + 1) << tileShift)
   * of the row may differ. Valid while the frame is held. */
  const uint64_t* changed;
  int32_t tileShift;
} QuavenVizFrame;

/* Every pixel's alpha is full. Without it the frame may have see-through pixels. */
#define QUAVEN_VIZ_FRAME_OPAQUE 1

typedef void (*QuavenVizFrameNotifier)(void* user, int64_t textureId);

#define QUAVEN_AUDIO_FRAME_FUNCTION_COUNT 6

/* X(name, result, (parameter declarations), (argument names)) */
#define QUAVEN_AUDIO_FRAME_FUNCTIONS(X)                                                 \
  X(quaven_viz_set_frame_notifier, void, (QuavenVizFrameNotifier notifier, void* user), \
    (notifier, user))                                                                   \
  X(quaven_viz_frame_acquire, int32_t, (int64_t textureId, QuavenVizFrame * out),       \
    (textureId, out))                                                                   \
  X(quaven_viz_frame_release, void, (int32_t token), (token))                           \
  X(quaven_viz_registrations, int32_t, (void), ())                                     \
  X(quaven_viz_set_frame_bgra, void, (int32_t bgra), (bgra))                           \
  X(quaven_viz_set_frame_on_black, void, (int32_t on), (on))

/* The channel scopes' grid, shared by the engine that draws it and the app that lays the
 * voice names over it: of every column count c from 1 to voices (rows = ceil(voices / c)),
 * the one whose cell aspect (width / c) / (height / rows) is nearest to 2:1; on a tie the
 * smaller count. No voices or no height: 1. */
static inline int32_t quaven_viz_scope_columns(int32_t voices, double width, double height) {
  int32_t best = 1;
  double bestDiff = -1.0;
  if (voices <= 0 || height <= 0) return 1;
  for (int32_t c = 1; c <= voices; ++c) {
    const int32_t rows = (voices + c - 1) / c;
    double diff = (width / c) / (height / rows) - 2.0;
    if (diff < 0) diff = -diff;
    if (bestDiff < 0 || diff < bestDiff) {
      bestDiff = diff;
      best = c;
    }
  }
  return best;
}

#ifdef QUAVEN_AUDIO_BUILDING
#define QUAVEN_AUDIO_FRAME_EXPORT __attribute__((visibility("default")))
#ifdef __cplusplus
extern "C" {
#endif
#define QUAVEN_AUDIO_FRAME_DECLARE(name, result, params, args) \
  QUAVEN_AUDIO_FRAME_EXPORT result name params;
QUAVEN_AUDIO_FRAME_FUNCTIONS(QUAVEN_AUDIO_FRAME_DECLARE)
#undef QUAVEN_AUDIO_FRAME_DECLARE
#ifdef __cplusplus
}
#endif
#endif

#endif /* QUAVEN_AUDIO_FRAMES_H */
