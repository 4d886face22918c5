/* The two binary records the engine writes for the binding (tracker pattern
 * data). Little-endian, natural alignment: a wire format between the engine and
 * the app, so every size and offset is pinned below. Reserved bytes belong to
 * the engine; the binding allocates them zero-filled and never reads them. */
#ifndef QUAVEN_AUDIO_RECORDS_H
#define QUAVEN_AUDIO_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#define QUAVEN_PAT_MAX_FX 8
#define QUAVEN_PAT_FX_CHARS 4

/* Written by quaven_pattern_song_info. */
typedef struct QuavenPatSongInfo {
  int32_t channels;
  int32_t numOrders;
  int32_t numPatterns;
  uint8_t reserved[20];
} QuavenPatSongInfo;

/* One cell; quaven_pattern_get writes an array of them. */
typedef struct QuavenPatCell {
  int16_t note;
  uint8_t padding0[2];
  int32_t instrument;
  int16_t volume;
  uint8_t reserved[4];
  uint8_t fxCount;
  /* effect k's ASCII text, NUL-terminated only when shorter than 4 */
  int8_t fx[QUAVEN_PAT_MAX_FX][QUAVEN_PAT_FX_CHARS];
  uint8_t padding1;
  int32_t fxval[QUAVEN_PAT_MAX_FX];
} QuavenPatCell;

#ifdef __cplusplus
#define QUAVEN_RECORD_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QUAVEN_RECORD_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

QUAVEN_RECORD_ASSERT(sizeof(QuavenPatSongInfo) == 32, "pattern song info is 32 bytes");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatSongInfo, channels) == 0, "channels at 0");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatSongInfo, numOrders) == 4, "numOrders at 4");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatSongInfo, numPatterns) == 8, "numPatterns at 8");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatSongInfo, reserved) == 12, "reserved from 12");

QUAVEN_RECORD_ASSERT(sizeof(QuavenPatCell) == 80, "pattern cell is 80 bytes");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatCell, note) == 0, "note at 0");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatCell, instrument) == 4, "instrument at 4");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatCell, volume) == 8, "volume at 8");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatCell, reserved) == 10, "reserved 10..13");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatCell, fxCount) == 14, "fxCount at 14");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatCell, fx) == 15, "fx at 15..46");
QUAVEN_RECORD_ASSERT(offsetof(QuavenPatCell, fxval) == 48, "fxval at 48..79");

#undef QUAVEN_RECORD_ASSERT

#endif /* QUAVEN_AUDIO_RECORDS_H */
