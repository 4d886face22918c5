/* The note colours of the engine's views: the notes, the piano and the note-coloured scopes
 * paint in them, and the application's legends name what those views show in the same ones.
 * Nine palettes of sixteen colours (0xRRGGBB); a slot beyond sixteen is the colour of its
 * slot modulo sixteen, lightened in its second round of sixteen and darkened in its third.
 * Instruments count from 1 (0: none, the engine's ABI reports them so) and take their own
 * slots, each further round of sixteen shifted by five colours. Plain C, no Qt. */
#ifndef QUAVEN_NOTE_COLOURS_H
#define QUAVEN_NOTE_COLOURS_H

#include <math.h>
#include <stdint.h>

#define QUAVEN_NOTE_PALETTE_COUNT 9
#define QUAVEN_NOTE_PALETTE_SIZE 16

static const uint32_t quaven_note_palettes[QUAVEN_NOTE_PALETTE_COUNT][QUAVEN_NOTE_PALETTE_SIZE] = {
    {0x00F0FF, 0xFF2BD6, 0x39FF14, 0xB026FF, 0xFFE000, 0xFF3860, 0x1B6CFF, 0xFF8C00, 0x7DF9FF,
     0xC724B1, 0x00FF9F, 0x8A2BE2, 0xFFF700, 0xFF6EC7, 0x00BFFF, 0xADFF2F},
    {0xE84855, 0xF9A03F, 0x6BBF59, 0x3A7CA5, 0xF9C846, 0xC44536, 0x2A9D8F, 0xD9BF77, 0xE76F51,
     0x4E9F3D, 0x6D9DC5, 0xE9C46A, 0xA15C3E, 0x8FBC8F, 0xB5838D, 0xF4A261},
    {0x8CE99A, 0xFF8787, 0x74C0FC, 0xFFD43B, 0xB197FC, 0xF783AC, 0x63E6BE, 0xFFA94D, 0x99E9F2,
     0xA9E34B, 0xFFC9C9, 0xD0BFFF, 0xFFE066, 0x96F2D7, 0xFCC2D7, 0xBAC8FF},
    {0xFF6AD5, 0x08F7FE, 0xF5D300, 0xC774E8, 0xFF2E97, 0x94D0FF, 0xFF901F, 0xAD8CFF, 0xFE53BB,
     0x00B8FF, 0xFFD319, 0x8795E8, 0xFF3864, 0x6A00F4, 0x2DE2E6, 0xF222FF},
    {0x00FF44, 0x66FFAA, 0x00CC55, 0x88FFBB, 0x22DD66, 0x00FF99, 0x44FF88, 0x11EE55, 0x77FFCC,
     0x00DD44, 0x55FFAA, 0x33FF77, 0x00B840, 0x99FFC0, 0x00E87A, 0x2AFF9E},
    {0xE60049, 0x0BB4FF, 0x50E991, 0xE6D800, 0x9B19F5, 0xFFA300, 0xDC0AB4, 0x00BFA0, 0xFF6E54,
     0x7C5CFF, 0xB3D4FF, 0x00C2A8, 0xF46A9B, 0x8BD346, 0xFF8C42, 0x5AD2F4},
    {0xEA5545, 0xF46A9B, 0xEF9B20, 0xEDBF33, 0xBDCF32, 0x87BC45, 0x27AEEF, 0xB33DC6, 0xEDE15B,
     0xFF8C42, 0x5AD2F4, 0x9D4EDD, 0x64C466, 0xF97B72, 0x4CC9F0, 0xDA7FD9},
    {0xFF004D, 0x29ADFF, 0xFFEC27, 0x00E436, 0xFF77A8, 0x00FFCC, 0xFFA300, 0x7E2FF2, 0xFF3C00,
     0x00B8F5, 0xB5FF39, 0xFF5DB1, 0x00D66C, 0xFFC825, 0x4D7CFF, 0xF25EFF},
    {0xFF87B7, 0x8FE3CF, 0xFFD97A, 0xC79BFF, 0xFFA37A, 0x7AD1FF, 0xFF6F91, 0xA5E887, 0xFFB3DE,
     0x6FDCB8, 0xFFCE85, 0xB19CFF, 0xFF8A80, 0x8CD9FF, 0xE887C7, 0xFFE9A8}};

/* The opaque colour (0xFFRRGGBB) of note-colour slot `slot` in palette `palette` (clamped to
 * the palettes there are). */
static inline uint32_t quaven_note_slot_colour(int32_t palette, int64_t slot) {
  const int64_t n = QUAVEN_NOTE_PALETTE_SIZE;
  const int32_t p = palette < 0                            ? 0
                    : palette >= QUAVEN_NOTE_PALETTE_COUNT ? QUAVEN_NOTE_PALETTE_COUNT - 1
                                                           : palette;
  const uint32_t base = quaven_note_palettes[p][((slot % n) + n) % n];
  const int64_t cycle = (((slot / n) % 3) + 3) % 3;
  uint32_t out = 0xFF000000u;
  for (int shift = 16; shift >= 0; shift -= 8) {
    double c = (double)((base >> shift) & 0xFFu) / 255.0;
    c = cycle == 1 ? c + (1.0 - c) * 0.4 : cycle == 2 ? c * 0.55 : c;
    out |= (uint32_t)lround(c * 255.0) << shift;
  }
  return out;
}

/* The slot of instrument number `instrument` (from 1); 0 or below, slot 0. */
static inline int64_t quaven_instrument_slot(int64_t instrument) {
  const int64_t n = QUAVEN_NOTE_PALETTE_SIZE;
  if (instrument <= 0) return 0;
  const int64_t cycle = (instrument / n) % 3;
  return ((instrument + 5 * cycle) % n) + cycle * n;
}

#endif /* QUAVEN_NOTE_COLOURS_H */
