/* The engine's optional feature groups.
 *
 * QUAVEN_AUDIO_GROUPS(G) lists G(group, enclosing group or 0, message or NULL).
 * A group is exported whole or not at all. When a member is missing, the binding
 * leaves the rest of the group and every group nested in it unbound and prints
 * the message (silent groups have NULL). Membership is the group column of
 * QUAVEN_AUDIO_FUNCTIONS. Messages are UTF-8. */
#ifndef QUAVEN_AUDIO_GROUPS_H
#define QUAVEN_AUDIO_GROUPS_H

#include <stddef.h>

/* Expands a caller's macro G once per optional group, so one table can produce declarations,
   lookup code or message lists alike. The rows follow each other with no separator, so G must
   supply its own comma or semicolon. An enclosing group stands above the groups nested in it,
   which lets one pass in list order settle a parent before its children. Nesting runs several
   levels deep: 36 sits in 33 and 33 in 20, so losing a member of group 20 takes 21 to 36 with it,
   while 37 and 38 stay bound. Changing a number also means changing the group column it matches. */
#define QUAVEN_AUDIO_GROUPS(G)                                                               \
  G(1, 0, "quaven_audio: silence-detection functions not found")                             \
  G(2, 0, "quaven_audio: quaven_set_volume not found — forced fadeout disabled")             \
  G(3, 0, "quaven_audio: native forced-loop functions not found")                            \
  G(4, 0, "quaven_audio: gapless handoff functions not found")                               \
  G(5, 0, NULL)                                                                              \
  G(6, 0, NULL)                                                                              \
  G(7, 0, NULL)                                                                              \
  G(8, 0, NULL)                                                                              \
  G(9, 0, NULL)                                                                              \
  G(10, 0, "quaven_audio: quaven_can_play not found — playability check disabled")           \
  G(11, 0, "quaven_audio: quaven_probe_get_title not found — per-subsong metadata disabled") \
  G(12, 0, NULL)                                                                             \
  G(13, 0, NULL)                                                                             \
  G(14, 0, "quaven_audio: quaven_extract_archive not found — archive extraction disabled")   \
  G(15, 0, "quaven_audio: quaven_sid_md5 not found — SID MD5 disabled")                      \
  G(16, 0, "quaven_audio: quaven_mt32_* not found — MT-32 engine absent from this binary")   \
  G(17, 0, "quaven_audio: quaven_midi_mt32_fallback absent — pas d'avertissement MT-32")     \
  G(18, 0, "quaven_audio: quaven_is_seeking not found — seek progress disabled")             \
  G(19, 0, "quaven_audio: quaven_get_waveform not found — waveform disabled")                \
  G(20, 0, "quaven_audio: quaven_viz_* not found — GL visualizer disabled")                  \
  G(21, 20, NULL)                                                                            \
  G(22, 21, NULL)                                                                            \
  G(23, 21, NULL)                                                                            \
  G(24, 21, NULL)                                                                            \
  G(25, 21, NULL)                                                                            \
  G(26, 21, NULL)                                                                            \
  G(27, 21, NULL)                                                                            \
  G(28, 20, "quaven_audio: artwork functions not found")                                     \
  G(29, 20, "quaven_audio: quaven_scope_set_grid not found")                                 \
  G(30, 20, "quaven_audio: quaven_set_viz_line_width not found")                             \
  G(31, 20, "quaven_audio: quaven_set_crt_flags not found")                                  \
  G(32, 20, "quaven_audio: scope color functions not found")                                 \
  G(33, 20, "quaven_audio: notes timeline functions not found")                              \
  G(34, 33, "quaven_audio: pattern-view API not found")                                      \
  G(35, 33, "quaven_audio: quaven_set_note_color_mode/instrument_name absents")              \
  G(36, 33, NULL)                                                                            \
  G(37, 0, "quaven_audio: quaven_channel_* not found — per-channel data disabled")           \
  G(38, 0, "quaven_audio: quaven_voice_*/chip_* not found — voice muting disabled")

#endif /* QUAVEN_AUDIO_GROUPS_H */
