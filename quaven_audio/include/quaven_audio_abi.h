/* The engine's C interface, listed once.
 *
 * QUAVEN_AUDIO_FUNCTIONS(X) names every exported function in binding order:
 *   X(number, name, group, result, (parameter declarations), (argument names))
 * group 0 is the required set; 1..38 are the optional feature groups of
 * quaven_audio_groups.h. The engine's declarations (quaven_audio_exports.h),
 * the binding's lookup table and the test fakes are all expanded from this
 * list, so a signature cannot drift between them.
 *
 * Text parameters are caller-owned NUL-terminated UTF-8, valid only during the
 * call; text results are engine-owned, never freed by the caller, and never
 * null where the caller decodes strictly (return "" instead). Booleans travel
 * as int32 1/0; predicates are true when non-zero. Plain C, no Qt.
 *
 * Values with a fixed meaning:
 * - status results: 0 success, anything else failure; except
 *   quaven_pattern_song_info and quaven_pattern_cursor: non-zero success.
 * - forced-loop mode (set_forced_loop, set_next_file): 0 off, 1 a fixed number
 *   of loops (loopCount), 2 infinite; fadeOut is 1/0.
 * - engine paths (load_file, set_next_file): a file path, optionally followed by
 *   "?subsong=" and the decimal subsong number.
 * - quaven_set_output_device: an index from the device JSON; -1 the system default.
 * - quaven_probe_get_duration_ms: negative when unknown.
 * - quaven_extract_archive: -2 when the archive was refused as too large (a member
 *   larger than every decoder of its format takes, or the whole beyond the size cap);
 *   nothing of it is written.
 * - *_register: a texture id, negative when there is none.
 * - instrument numbers (quaven_instrument_name, quaven_voice_instrument(s),
 *   quaven_notes_instruments_window, quaven_notes_voice_instruments) count from 1, as
 *   trackers number them; 0 means none.
 * - counts written into caller buffers never exceed the capacity passed;
 *   quaven_notes_window writes at most 64 rows of rowLength floats.
 * - names written into char buffers are NUL-terminated within capacity. */
#ifndef QUAVEN_AUDIO_ABI_H
#define QUAVEN_AUDIO_ABI_H

#include <stdint.h>

#include "quaven_audio_records.h"

/* Describes the engine's C functions as data: one macro list and three totals that go with it.
   Nothing is declared here; a user defines a six-argument macro, passes it as X, and each entry
   turns into whatever that macro makes of it. The totals are plain numbers, not computed from the
   list, so they have to be changed by hand along with it. This one is the number of entries and
   equals the last entry's number. As numbering starts at 1, entry n has zero-based position n - 1:
   quaven_set_voice_mute_mask, number 171, sits at index 170. */
#define QUAVEN_AUDIO_FUNCTION_COUNT 171
/* The number of entries whose group is 0. They are not the first sixteen of the list: they are
   numbers 1 to 12, then 15, 24, 35 and 38, while 13 and 14 already belong to group 1. Code that
   wants the required set must therefore test the group and not the number. The remaining 171 - 16
   = 155 entries are optional. Moving an entry into or out of group 0 changes this total but leaves
   the function count alone; adding a required function raises both. */
#define QUAVEN_AUDIO_REQUIRED_COUNT 16
/* The highest group number, which leaves out group 0: the list uses 39 different group values, so
   an array indexed directly by group needs 39 elements. Numbers 1 to 38 each occur at least once,
   and a group may hold a single function, as group 2 does with quaven_set_volume. A group's
   entries need not be adjacent: group 21 covers 57 to 66 and again 96 to 98, group 33 covers 116,
   117 and 124 to 128. Membership therefore has to be collected over the whole list, not taken from
   a first and last number. */
#define QUAVEN_AUDIO_GROUP_COUNT 38

/* Parentheses keep a parameter list with commas one macro argument. From entry 4, result name
   params gives int32_t quaven_load_file(const char* path), and name args gives the call
   quaven_load_file(path). A function without parameters has (void) for the prototype but () for
   the call. Argument names must follow the declared order: swapping mode and loopCount in entry 17
   would still compile, both being int32_t. Entries have no separators, so X supplies its own
   semicolon or comma. Each line but the last needs its backslash, and a // comment inside would
   swallow the rest of the list. */
#define QUAVEN_AUDIO_FUNCTIONS(X)                                                                  \
  X(1, quaven_init, 0, int32_t, (void), ())                                                        \
  X(2, quaven_uninit, 0, void, (void), ())                                                         \
  X(3, quaven_set_data_dir, 0, void, (const char* dir), (dir))                                     \
  X(4, quaven_load_file, 0, int32_t, (const char* path), (path))                                   \
  X(5, quaven_unload, 0, void, (void), ())                                                         \
  X(6, quaven_play, 0, int32_t, (void), ())                                                        \
  X(7, quaven_pause, 0, int32_t, (void), ())                                                       \
  X(8, quaven_device_suspend, 0, int32_t, (void), ())                                              \
  X(9, quaven_stop, 0, int32_t, (void), ())                                                        \
  X(10, quaven_is_playing, 0, int32_t, (void), ())                                                 \
  X(11, quaven_get_position_seconds, 0, double, (void), ())                                        \
  X(12, quaven_get_duration_seconds, 0, double, (void), ())                                        \
  X(13, quaven_silent_seconds, 1, double, (void), ())                                              \
  X(14, quaven_reset_silence, 1, void, (void), ())                                                 \
  X(15, quaven_seek_seconds, 0, int32_t, (double seconds), (seconds))                              \
  X(16, quaven_set_volume, 2, void, (float volume), (volume))                                      \
  X(17, quaven_set_forced_loop, 3, void,                                                           \
    (int32_t mode, int32_t loopCount, int32_t fadeOut, double fadeoutSeconds,                      \
     double trackLengthSeconds),                                                                   \
    (mode, loopCount, fadeOut, fadeoutSeconds, trackLengthSeconds))                                \
  X(18, quaven_has_native_loop_support, 3, int32_t, (void), ())                                    \
  X(19, quaven_set_next_file, 4, void,                                                             \
    (const char* path, int32_t mode, int32_t loopCount, int32_t fadeOut, double fadeoutSeconds,    \
     double trackLengthSeconds),                                                                   \
    (path, mode, loopCount, fadeOut, fadeoutSeconds, trackLengthSeconds))                          \
  X(20, quaven_clear_next_file, 4, void, (void), ())                                               \
  X(21, quaven_handoff_serial, 4, int64_t, (void), ())                                             \
  X(22, quaven_set_crossfade_seconds, 4, void, (double seconds), (seconds))                        \
  X(23, quaven_set_track_end_seconds, 4, void, (double seconds), (seconds))                        \
  X(24, quaven_get_backend_name, 0, const char*, (void), ())                                       \
  X(25, quaven_track_message, 5, const char*, (void), ())                                          \
  X(26, quaven_track_artwork, 6, const uint8_t*, (int32_t * length), (length))                     \
  X(27, quaven_track_artwork_mime, 6, const char*, (void), ())                                     \
  X(28, quaven_midi_set_soundfont, 6, void, (const char* path), (path))                            \
  X(29, quaven_openmpt_active_instruments, 6, int32_t, (uint8_t * out, int32_t capacity),          \
    (out, capacity))                                                                               \
  X(30, quaven_tag_title, 6, const char*, (void), ())                                              \
  X(31, quaven_tag_artist, 6, const char*, (void), ())                                             \
  X(32, quaven_tag_album, 6, const char*, (void), ())                                              \
  X(33, quaven_output_devices_json, 7, const char*, (void), ())                                    \
  X(34, quaven_set_output_device, 7, int32_t, (int32_t index), (index))                            \
  X(35, quaven_registry_set_preferred_plugin, 0, void,                                             \
    (const char* extension, const char* plugin), (extension, plugin))                              \
  X(36, quaven_set_engine_param, 8, void, (const char* plugin, const char* key, double value),     \
    (plugin, key, value))                                                                          \
  X(37, quaven_loaded_files_json, 9, const char*, (void), ())                                      \
  X(38, quaven_probe_subsong_count, 0, int32_t, (const char* path), (path))                        \
  X(39, quaven_can_play, 10, int32_t, (const char* path), (path))                                  \
  X(40, quaven_probe_get_title, 11, const char*, (int32_t index), (index))                         \
  X(41, quaven_probe_get_duration_ms, 11, int32_t, (int32_t index), (index))                       \
  X(42, quaven_probe_subsong_base, 12, int32_t, (void), ())                                        \
  X(43, quaven_probe_subsong_index, 13, int32_t, (int32_t index), (index))                         \
  X(44, quaven_extract_archive, 14, int32_t,                                                       \
    (const char* archivePath, const char* destinationDir), (archivePath, destinationDir))          \
  X(45, quaven_extract_last_error, 14, const char*, (void), ())                                    \
  X(46, quaven_sid_md5, 15, const char*, (const char* path), (path))                               \
  X(47, quaven_mt32_set_rom_dir, 16, void, (const char* dir), (dir))                               \
  X(48, quaven_mt32_rom_status, 16, const char*, (void), ())                                       \
  X(49, quaven_mt32_identify_rom, 16, const char*, (const char* path), (path))                     \
  X(50, quaven_midi_mt32_fallback, 17, int32_t, (void), ())                                        \
  X(51, quaven_is_seeking, 18, int32_t, (void), ())                                                \
  X(52, quaven_seek_progress_seconds, 18, double, (void), ())                                      \
  X(53, quaven_get_waveform, 19, void, (float* left, float* right, int32_t count),                 \
    (left, right, count))                                                                          \
  X(54, quaven_viz_init, 20, int32_t, (int32_t width, int32_t height), (width, height))            \
  X(55, quaven_viz_render, 20, void, (void), ())                                                   \
  X(56, quaven_viz_uninit, 20, void, (void), ())                                                   \
  X(57, quaven_viz_register, 21, int64_t, (int32_t width, int32_t height), (width, height))        \
  X(58, quaven_scope_register, 21, int64_t, (int32_t width, int32_t height), (width, height))      \
  X(59, quaven_scope_render_and_notify, 21, void, (void), ())                                      \
  X(60, quaven_noteviz_register, 21, int64_t, (int32_t width, int32_t height), (width, height))    \
  X(61, quaven_noteviz_render_and_notify, 21, void, (void), ())                                    \
  X(62, quaven_noteviz_set_range, 21, void, (float lo, float hi), (lo, hi))                        \
  X(63, quaven_noteviz_set_auto, 21, void, (void), ())                                             \
  X(64, quaven_noteviz_is_manual, 21, int32_t, (void), ())                                         \
  X(65, quaven_noteviz_range_lo, 21, float, (void), ())                                            \
  X(66, quaven_noteviz_range_hi, 21, float, (void), ())                                            \
  X(67, quaven_patternviz_register, 22, int64_t, (int32_t width, int32_t height), (width, height)) \
  X(68, quaven_patternviz_render_and_notify, 22, void, (void), ())                                 \
  X(69, quaven_spectrum_register, 23, int64_t, (int32_t width, int32_t height), (width, height))   \
  X(70, quaven_spectrum_render_and_notify, 23, void, (void), ())                                   \
  X(71, quaven_pianoviz_register, 24, int64_t, (int32_t width, int32_t height), (width, height))   \
  X(72, quaven_pianoviz_render_and_notify, 24, void, (void), ())                                   \
  X(73, quaven_set_piano_options, 24, void,                                                        \
    (int32_t mode, int32_t colorMode, int32_t glow, int32_t light),                                \
    (mode, colorMode, glow, light))                                                                \
  X(74, quaven_pianoviz_set_view, 24, void, (float lo, float span), (lo, span))                    \
  X(75, quaven_pianoviz_set_auto, 24, void, (void), ())                                            \
  X(76, quaven_pianoviz_is_manual, 24, int32_t, (void), ())                                        \
  X(77, quaven_pianoviz_view_lo, 24, float, (void), ())                                            \
  X(78, quaven_pianoviz_view_span, 24, float, (void), ())                                          \
  X(79, quaven_projectm_next_preset, 25, void, (void), ())                                         \
  X(80, quaven_projectm_prev_preset, 25, void, (void), ())                                         \
  X(81, quaven_projectm_set_mode, 25, void, (int32_t mode, int32_t value), (mode, value))          \
  X(82, quaven_projectm_set_active, 25, void, (int32_t active), (active))                          \
  X(83, quaven_projectm_set_params, 25, void,                                                      \
    (int32_t randomOrder, int32_t lockPreset, int32_t blend, double blendSeconds,                  \
     double presetSeconds, int32_t quality, int32_t meshWidth, int32_t meshHeight,                 \
     double beatSensitivity, int32_t hardCut, double hardCutMinSeconds, double hardCutSensitivity, \
     int32_t aspectCorrection, int32_t permissive, int32_t transitionStyle),                       \
    (randomOrder, lockPreset, blend, blendSeconds, presetSeconds, quality, meshWidth, meshHeight,  \
     beatSensitivity, hardCut, hardCutMinSeconds, hardCutSensitivity, aspectCorrection,            \
     permissive, transitionStyle))                                                                 \
  X(84, quaven_projectm_preset_serial, 25, int32_t, (void), ())                                    \
  X(85, quaven_projectm_preset_name, 25, const char*, (void), ())                                  \
  X(86, quaven_projectm_preset_path, 26, const char*, (void), ())                                  \
  X(87, quaven_projectm_preset_count, 26, int32_t, (void), ())                                     \
  X(88, quaven_projectm_preset_uses_mouse, 26, int32_t, (void), ())                                \
  X(89, quaven_projectm_set_playlist, 26, void, (const char* paths, int32_t startIndex),           \
    (paths, startIndex))                                                                           \
  X(90, quaven_projectm_set_texture_dirs, 26, void, (const char* dirs), (dirs))                    \
  X(91, quaven_projectm_set_mouse, 26, void, (float x, float y, int32_t held, int32_t clicked),    \
    (x, y, held, clicked))                                                                         \
  X(92, quaven_projectm_transition_count, 26, int32_t, (void), ())                                 \
  X(93, quaven_projectm_take_slow_verdict, 26, int32_t, (void), ())                                \
  X(94, quaven_projectm_register, 27, int64_t, (int32_t width, int32_t height), (width, height))   \
  X(95, quaven_projectm_render_and_notify, 27, void, (void), ())                                   \
  X(96, quaven_viz_resize_register, 21, int32_t, (int32_t width, int32_t height), (width, height)) \
  X(97, quaven_viz_render_and_notify, 21, void, (void), ())                                        \
  X(98, quaven_viz_unregister, 21, void, (void), ())                                               \
  X(99, quaven_viz_set_artwork, 28, void,                                                          \
    (const uint8_t* rgba, int32_t width, int32_t height, float opacity),                           \
    (rgba, width, height, opacity))                                                                \
  X(100, quaven_viz_set_artwork_opacity, 28, void, (float opacity), (opacity))                     \
  X(101, quaven_viz_set_frame_time, 28, void, (double seconds), (seconds))                         \
  X(102, quaven_viz_wake, 28, void, (void), ())                                                    \
  X(103, quaven_viz_should_render, 28, int32_t, (void), ())                                        \
  X(104, quaven_viz_frame_due, 28, int32_t, (void), ())                                            \
  X(105, quaven_viz_set_max_fps, 28, void, (int32_t fps), (fps))                                   \
  X(106, quaven_viz_clear_artwork, 28, void, (void), ())                                           \
  X(107, quaven_scope_set_grid, 29, void, (int32_t on), (on))                                      \
  X(108, quaven_set_viz_line_width, 30, void, (float width), (width))                              \
  X(109, quaven_set_crt_flags, 31, void, (int32_t flags), (flags))                                 \
  X(110, quaven_set_scope_color, 32, void, (float r, float g, float b), (r, g, b))                 \
  X(111, quaven_set_stereo_mono_color, 32, void, (float r, float g, float b), (r, g, b))           \
  X(112, quaven_set_stereo_left_color, 32, void, (float r, float g, float b), (r, g, b))           \
  X(113, quaven_set_stereo_right_color, 32, void, (float r, float g, float b), (r, g, b))          \
  X(114, quaven_set_stereo_bicolor, 32, void, (int32_t on), (on))                                  \
  X(115, quaven_set_spectrum_palette, 32, void, (int32_t palette), (palette))                      \
  X(116, quaven_notes_window, 33, int32_t,                                                         \
    (float* out, int32_t rowLength, double windowSeconds, int32_t sampleRate),                     \
    (out, rowLength, windowSeconds, sampleRate))                                                   \
  X(117, quaven_notes_voice_count, 33, int32_t, (void), ())                                        \
  X(118, quaven_pattern_supported, 34, int32_t, (void), ())                                        \
  X(119, quaven_pattern_song_info, 34, int32_t, (QuavenPatSongInfo * out), (out))                  \
  X(120, quaven_pattern_order, 34, int32_t, (int32_t orderIndex), (orderIndex))                    \
  X(121, quaven_pattern_num_rows, 34, int32_t, (int32_t pattern), (pattern))                       \
  X(122, quaven_pattern_get, 34, int32_t,                                                          \
    (int32_t pattern, QuavenPatCell * out, int32_t capacity), (pattern, out, capacity))            \
  X(123, quaven_pattern_cursor, 34, int32_t, (int32_t * order, int32_t * row), (order, row))       \
  X(124, quaven_notes_lead_seconds, 33, double, (void), ())                                        \
  X(125, quaven_set_lookahead, 33, void, (int32_t frames), (frames))                               \
  X(126, quaven_set_lookahead_seconds, 33, void, (double seconds), (seconds))                      \
  X(127, quaven_set_note_palette, 33, void, (int32_t palette), (palette))                          \
  X(128, quaven_set_note_style, 33, void, (int32_t style), (style))                                \
  X(129, quaven_set_note_color_mode, 35, void, (int32_t mode), (mode))                             \
  X(130, quaven_instrument_name, 35, int32_t, (int32_t number, char* out, int32_t capacity),       \
    (number, out, capacity))                                                                        \
  X(131, quaven_voice_instrument, 35, int32_t, (int32_t voice), (voice))                           \
  X(132, quaven_voice_instruments, 35, int32_t, (int32_t * out, int32_t capacity),                 \
    (out, capacity))                                                                               \
  X(133, quaven_instrument_names_generation, 35, uint32_t, (void), ())                             \
  X(134, quaven_notes_instruments_window, 35, int32_t,                                             \
    (double fromSeconds, double toSeconds, int32_t* out, int32_t capacity),                        \
    (fromSeconds, toSeconds, out, capacity))                                                       \
  X(135, quaven_notes_voice_instruments, 35, int32_t, (int32_t * out, int32_t capacity),           \
    (out, capacity))                                                                               \
  X(136, quaven_pianoviz_future_seconds, 35, double, (void), ())                                   \
  X(137, quaven_patternviz_set_options, 36, void,                                                  \
    (int32_t palette, int32_t scrollMode, int32_t volumeColumn, int32_t smooth),                   \
    (palette, scrollMode, volumeColumn, smooth))                                                   \
  X(138, quaven_patternviz_set_xscroll, 36, void, (float scroll), (scroll))                        \
  X(139, quaven_patternviz_set_layout, 36, void, (float size, int32_t columns), (size, columns))   \
  X(140, quaven_patternviz_set_pixel_scale, 36, void, (float scale), (scale))                      \
  X(141, quaven_patternviz_future_seconds, 36, double, (void), ())                                 \
  X(142, quaven_patternviz_set_opaque_bg, 36, void, (int32_t on), (on))                            \
  X(143, quaven_patternviz_set_pinned_row, 36, void, (int32_t on), (on))                           \
  X(144, quaven_channel_count, 37, int32_t, (void), ())                                            \
  X(145, quaven_channel_buf, 37, int32_t, (int32_t channel, int8_t * out, int32_t count),          \
    (channel, out, count))                                                                         \
  X(146, quaven_channel_buf_triggered, 37, int32_t,                                                \
    (int32_t channel, int8_t * out, int32_t count), (channel, out, count))                         \
  X(147, quaven_channel_freq_hz, 37, float, (int32_t channel), (channel))                          \
  X(148, quaven_channel_volume, 37, int32_t, (int32_t channel), (channel))                         \
  X(149, quaven_channel_write_ptr, 37, int64_t, (int32_t channel), (channel))                      \
  X(150, quaven_voice_count, 38, int32_t, (void), ())                                              \
  X(151, quaven_voice_count_raw, 38, int32_t, (void), ())                                          \
  X(152, quaven_voice_name, 38, int32_t, (int32_t voice, char* out, int32_t capacity),             \
    (voice, out, capacity))                                                                        \
  X(153, quaven_voice_chip, 38, int32_t, (int32_t voice), (voice))                                 \
  X(154, quaven_chip_count, 38, int32_t, (void), ())                                               \
  X(155, quaven_chip_name, 38, int32_t, (int32_t chip, char* out, int32_t capacity),               \
    (chip, out, capacity))                                                                         \
  X(156, quaven_chip_voice_start, 38, int32_t, (int32_t chip), (chip))                             \
  X(157, quaven_chip_voice_count, 38, int32_t, (int32_t chip), (chip))                             \
  X(158, quaven_get_voice_mute_mask, 38, int64_t, (void), ())                                      \
  X(159, quaven_underrun_count, 38, int64_t, (void), ())                                           \
  X(160, quaven_underrun_frames, 38, int64_t, (void), ())                                          \
  X(161, quaven_slow_read_count, 38, int64_t, (void), ())                                          \
  X(162, quaven_late_read_count, 38, int64_t, (void), ())                                          \
  X(163, quaven_max_gap_us, 38, int64_t, (void), ())                                               \
  X(164, quaven_device_late_count, 38, int64_t, (void), ())                                        \
  X(165, quaven_device_requested_period_ms, 38, int32_t, (void), ())                               \
  X(166, quaven_device_max_gap_us, 38, int64_t, (void), ())                                        \
  X(167, quaven_device_max_busy_us, 38, int64_t, (void), ())                                       \
  X(168, quaven_device_period_frames, 38, int32_t, (void), ())                                     \
  X(169, quaven_device_periods, 38, int32_t, (void), ())                                           \
  X(170, quaven_device_sample_rate, 38, int32_t, (void), ())                                       \
  X(171, quaven_set_voice_mute_mask, 38, void, (int64_t mask), (mask))

#endif /* QUAVEN_AUDIO_ABI_H */
