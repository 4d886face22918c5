#pragma once
// UserSettings: the one process-wide settings object. Typed preferences live in a
// PreferenceStore (QSettings with a type-keeping JSON format); the account id and bearer
// token live in a SecureStore (keyring, with a private-file fallback). The object owns
// both stores and is created by init()/initInMemory(). UI thread only: reads come from
// memory, writes update memory at once and are handed to the store. The account is read
// from the secure store after the preferences (the keyring's look-up holds the thread for
// milliseconds the first frame should not wait for): a reader that can run before that
// awaits whenAccountLoaded() and never takes "not loaded" for "no account".

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPromise>
#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <limits>
#include <memory>
#include <optional>

class PreferenceStore;
class SecureStore;

namespace settings_range {
inline constexpr qint64 kIntMin = std::numeric_limits<qint64>::min();
inline constexpr qint64 kIntMax = std::numeric_limits<qint64>::max();
inline constexpr double kDblMin = -std::numeric_limits<double>::infinity();
inline constexpr double kDblMax = std::numeric_limits<double>::infinity();
}  // namespace settings_range

// Plain keys: X(getter, Setter, "key", default, notify)
#define QUAVEN_SETTINGS_BOOL_KEYS(X)                                                            \
  X(queuePrefetchAll, QueuePrefetchAll, "playback.queue_prefetch_all", false, true)             \
  X(cdRipDeclick, CdRipDeclick, "playback.cd_rip_declick", true, true)                          \
  X(silenceSkipEnabled, SilenceSkipEnabled, "playback.silence_skip", true, true)                \
  X(forceFadeoutEnabled, ForceFadeoutEnabled, "playback.force_fadeout", false, true)            \
  X(transportShuffle, TransportShuffle, "playback.transport_shuffle", false, true)              \
  X(midiReverb, MidiReverb, "playback.midi_reverb", true, true)                                 \
  X(midiChorus, MidiChorus, "playback.midi_chorus", true, true)                                 \
  X(midiMt32ToGm, MidiMt32ToGm, "playback.midi_mt32_to_gm", true, true)                         \
  X(mt32Reverb, Mt32Reverb, "playback.mt32_reverb", true, true)                                 \
  X(windowAlwaysOnTop, WindowAlwaysOnTop, "ui.window_always_on_top", false, true)               \
  X(glassEffect, GlassEffect, "ui.glass_effect", true, true)                                    \
  X(artworkTintedPlayer, ArtworkTintedPlayer, "ui.artwork_tinted_player", true, true)           \
  X(notifyTrackChange, NotifyTrackChange, "ui.notify_track_change", false, true)                \
  X(miniWindowVizMode, MiniWindowVizMode, "ui.mini_window_viz_mode", false, true)               \
  X(miniWindowCoverFill, MiniWindowCoverFill, "ui.mini_window_cover_fill", false, true)         \
  X(searchExact, SearchExact, "search.exact", true, true)                                       \
  X(accountHasEmail, AccountHasEmail, "account.has_email", false, true)                         \
  X(playHistoryBackfilled, PlayHistoryBackfilled, "sync.play_history_backfilled", false, false) \
  X(showVisualizer, ShowVisualizer, "vis.show_visualizer", false, true)                         \
  X(vizKeepAwake, VizKeepAwake, "vis.keep_awake", true, true)                                   \
  X(vizVoiceGrid, VizVoiceGrid, "vis.voice_grid", true, true)                                   \
  X(vizVoiceNames, VizVoiceNames, "vis.voice_names", true, true)                                \
  X(stereoBicolor, StereoBicolor, "vis.stereo_bicolor", true, true)                             \
  X(noteBoxStyle, NoteBoxStyle, "vis.note_box_style", true, true)                               \
  X(pianoGlow, PianoGlow, "vis.piano_glow", true, true)                                         \
  X(pianoLighting, PianoLighting, "vis.piano_light", true, true)                                \
  X(pianoVoiceNames, PianoVoiceNames, "vis.piano_voice_names", false, true)                     \
  X(patternShowVolume, PatternShowVolume, "vis.pattern_volume", false, true)                    \
  X(patternSmoothScroll, PatternSmoothScroll, "vis.pattern_smooth", true, true)                 \
  X(patternPinnedRow, PatternPinnedRow, "vis.pattern_pinrow", true, true)                       \
  X(patternOpaqueBg, PatternOpaqueBg, "vis.pattern_opaque_bg", false, true)                     \
  X(pmRandomNext, PmRandomNext, "vis.pm_random", true, true)                                    \
  X(pmLockPreset, PmLockPreset, "vis.pm_lock", false, true)                                     \
  X(pmBlend, PmBlend, "vis.pm_blend", true, true)                                               \
  X(pmHardcut, PmHardcut, "vis.pm_hardcut", false, true)                                        \
  X(pmAspectRatio, PmAspectRatio, "vis.pm_aspect", true, true)                                  \
  X(pmPermissive, PmPermissive, "vis.pm_permissive", true, true)                                \
  X(xmpDspLowpass, XmpDspLowpass, "xmp_dsp_lowpass", true, true)                                \
  X(xmpAmigaMixer, XmpAmigaMixer, "xmp_amiga_mixer", false, true)                               \
  X(gmeSilenceDetection, GmeSilenceDetection, "gme_silence_detection", false, true)             \
  X(gmeEqEnabled, GmeEqEnabled, "gme_eq_enabled", false, true)                                  \
  X(gsfInterpolation, GsfInterpolation, "gsf_interpolation", true, true)                        \
  X(gsfLowpass, GsfLowpass, "gsf_lowpass", true, true)                                          \
  X(gsfEcho, GsfEcho, "gsf_echo", false, true)                                                  \
  X(uadePostfx, UadePostfx, "uade_postfx", true, true)                                          \
  X(uadePanEnabled, UadePanEnabled, "uade_pan_enabled", true, true)                             \
  X(uadeHeadphones, UadeHeadphones, "uade_headphones", false, true)                             \
  X(uadeGainEnabled, UadeGainEnabled, "uade_gain_enabled", false, true)                         \
  X(sidAutoFilter, SidAutoFilter, "sid_auto_filter", true, true)                                \
  X(sidFilter, SidFilter, "sid_filter", true, true)                                             \
  X(sidSecondOn, SidSecondOn, "sid_second_on", false, true)                                     \
  X(sidThirdOn, SidThirdOn, "sid_third_on", false, true)                                        \
  X(nsfIrq, NsfIrq, "nsfplay_irq", false, true)                                                 \
  X(nsfVrc7Opll, NsfVrc7Opll, "nsfplay_vrc7_opll", false, true)                                 \
  X(heSpuMain, HeSpuMain, "he_spu_main", true, true)                                            \
  X(heSpuReverb, HeSpuReverb, "he_spu_reverb", true, true)                                      \
  X(adplugSurround, AdplugSurround, "adplug_surround", true, true)                              \
  X(vgmJapaneseTags, VgmJapaneseTags, "vgm_japanese_tags", false, true)                         \
  X(nsfApu1Unmute, NsfApu1Unmute, "nsfplay_apu1_0", true, true)                                 \
  X(nsfApu1PhaseRefresh, NsfApu1PhaseRefresh, "nsfplay_apu1_1", true, true)                     \
  X(nsfApu1NonlinearMixer, NsfApu1NonlinearMixer, "nsfplay_apu1_2", true, true)                 \
  X(nsfApu1DutySwap, NsfApu1DutySwap, "nsfplay_apu1_3", false, true)                            \
  X(nsfApu1NegateSweep, NsfApu1NegateSweep, "nsfplay_apu1_4", false, true)                      \
  X(nsfApu2Enable4011, NsfApu2Enable4011, "nsfplay_apu2_0", true, true)                         \
  X(nsfApu2PeriodicNoise, NsfApu2PeriodicNoise, "nsfplay_apu2_1", true, true)                   \
  X(nsfApu2Unmute, NsfApu2Unmute, "nsfplay_apu2_2", true, true)                                 \
  X(nsfApu2DpcmAntiClick, NsfApu2DpcmAntiClick, "nsfplay_apu2_3", false, true)                  \
  X(nsfApu2NonlinearMixer, NsfApu2NonlinearMixer, "nsfplay_apu2_4", true, true)                 \
  X(nsfApu2RandomizeNoise, NsfApu2RandomizeNoise, "nsfplay_apu2_5", true, true)                 \
  X(nsfApu2TriangleMute, NsfApu2TriangleMute, "nsfplay_apu2_6", true, true)                     \
  X(nsfApu2RandomizeTri, NsfApu2RandomizeTri, "nsfplay_apu2_7", true, true)                     \
  X(nsfApu2DpcmReverse, NsfApu2DpcmReverse, "nsfplay_apu2_8", false, true)                      \
  X(nsfN163Serial, NsfN163Serial, "nsfplay_n163_0", true, true)                                 \
  X(nsfN163PhaseReadOnly, NsfN163PhaseReadOnly, "nsfplay_n163_1", false, true)                  \
  X(nsfN163LimitWavelength, NsfN163LimitWavelength, "nsfplay_n163_2", false, true)              \
  X(nsfFds4085Reset, NsfFds4085Reset, "nsfplay_fds_1", false, true)                             \
  X(nsfFdsWriteProtect, NsfFdsWriteProtect, "nsfplay_fds_2", false, true)                       \
  X(nsfMmc5NonlinearMixer, NsfMmc5NonlinearMixer, "nsfplay_mmc5_0", true, true)                 \
  X(nsfMmc5PhaseRefresh, NsfMmc5PhaseRefresh, "nsfplay_mmc5_1", true, true)

// Write-true-only flags of the sync bookkeeping: X(getter, Setter, "key"); never notify.
#define QUAVEN_SETTINGS_FLAG_KEYS(X)                                                 \
  X(albumMaterialisedReset, AlbumMaterialisedReset, "sync.album_materialised_reset") \
  X(favouritesBlobPurged, FavouritesBlobPurged, "sync.favourites_blob_purged")       \
  X(libraryMintAudited, LibraryMintAudited, "sync.library_mint_audited")             \
  X(libraryDriftAudited, LibraryDriftAudited, "sync.library_drift_audited")          \
  X(extLibraryAudited, ExtLibraryAudited, "sync.ext_library_audited")

// X(getter, Setter, "key", default, readMin, readMax, writeMin, writeMax)
#define QUAVEN_SETTINGS_INT_KEYS(X)                                                                \
  X(loopCount, LoopCount, "playback.loop_count", 2, 0, 16, 0, 16)                                  \
  X(transportLoopMode, TransportLoopMode, "playback.transport_loop_mode", 0, 0, 2, 0, 2)           \
  X(midiPolyphony, MidiPolyphony, "playback.midi_polyphony", 128, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN, \
    QVNR_IMAX)                                                                                     \
  X(midiInterp, MidiInterp, "playback.midi_interp", 4, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN, QVNR_IMAX) \
  X(mt32Model, Mt32Model, "playback.mt32_model", 0, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN, QVNR_IMAX)    \
  X(vizVoiceNameSource, VizVoiceNameSource, "viz.voice_name_source", 0, 0, 1, 0, 1)                \
  X(crtSpeedLevel, CrtSpeedLevel, "vis.crt_speed_level", 0, 0, 2, 0, 2)                            \
  X(scopeColor, ScopeColor, "vis.scope_color", 0x00FF44, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN,          \
    QVNR_IMAX)                                                                                     \
  X(stereoLeftColor, StereoLeftColor, "vis.stereo_left_color", 0xF3F1F9, QVNR_IMIN, QVNR_IMAX,     \
    QVNR_IMIN, QVNR_IMAX)                                                                          \
  X(stereoRightColor, StereoRightColor, "vis.stereo_right_color", 0xDD498D, QVNR_IMIN, QVNR_IMAX,  \
    QVNR_IMIN, QVNR_IMAX)                                                                          \
  X(stereoMonoColor, StereoMonoColor, "vis.stereo_mono_color", 0x00FF44, QVNR_IMIN, QVNR_IMAX,     \
    QVNR_IMIN, QVNR_IMAX)                                                                          \
  X(spectrumPalette, SpectrumPalette, "vis.spectrum_palette", 0, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN,  \
    QVNR_IMAX)                                                                                     \
  X(notePalette, NotePalette, "vis.note_palette", 0, 0, 8, 0, 8)                                   \
  X(noteColorMode, NoteColorMode, "viz.note_color_mode", 0, 0, 1, 0, 1)                            \
  X(pianoMode, PianoMode, "vis.piano_mode", 0, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN, QVNR_IMAX)         \
  X(pianoColorMode, PianoColorMode, "vis.piano_color", 0, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN,         \
    QVNR_IMAX)                                                                                     \
  X(patternColumns, PatternColumns, "vis.pattern_columns", 0, 0, 2, 0, 2)                          \
  X(patternScrollMode, PatternScrollMode, "vis.pattern_scroll", 0, 0, 1, 0, 1)                     \
  X(patternPalette, PatternPalette, "vis.pattern_palette", 0, 0, 6, 0, 6)                          \
  X(pmQuality, PmQuality, "vis.pm_quality", 0, 0, 3, 0, 3)                                         \
  X(pmMeshX, PmMeshX, "vis.pm_mesh_x", 32, 8, 128, 8, 128)                                         \
  X(pmMeshY, PmMeshY, "vis.pm_mesh_y", 24, 6, 96, 6, 96)                                           \
  X(omptStereoSep, OmptStereoSep, "openmpt.stereo_sep", 100, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN,      \
    QVNR_IMAX)                                                                                     \
  X(omptAmigaFilter, OmptAmigaFilter, "ompt_amiga_filter", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)          \
  X(xmpInterpolation, XmpInterpolation, "xmp_interpolation", 2, 0, 2, QVNR_IMIN, QVNR_IMAX)        \
  X(xmpStereoSep, XmpStereoSep, "xmp_stereo_sep", 70, 0, 100, QVNR_IMIN, QVNR_IMAX)                \
  X(xmpAmplify, XmpAmplify, "xmp_amplify", 1, 0, 3, QVNR_IMIN, QVNR_IMAX)                          \
  X(xmpMasterVolume, XmpMasterVolume, "xmp_master_volume", 100, 0, 200, QVNR_IMIN, QVNR_IMAX)      \
  X(gbsHpFilter, GbsHpFilter, "gbsplay_hp_filter", 1, 0, 2, QVNR_IMIN, QVNR_IMAX)                  \
  X(uadeFilterType, UadeFilterType, "uade_filter_type", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)             \
  X(sidEngine, SidEngine, "sid_engine", 0, 0, 1, QVNR_IMIN, QVNR_IMAX)                             \
  X(sidSecondAddr, SidSecondAddr, "sid_second_addr", 54304, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN,       \
    QVNR_IMAX)                                                                                     \
  X(sidThirdAddr, SidThirdAddr, "sid_third_addr", 54336, QVNR_IMIN, QVNR_IMAX, QVNR_IMIN,          \
    QVNR_IMAX)                                                                                     \
  X(sidSampling, SidSampling, "sid_sampling", 0, 0, 1, QVNR_IMIN, QVNR_IMAX)                       \
  X(sidClock, SidClock, "sid_clock", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                                \
  X(sidModel, SidModel, "sid_model", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                                \
  X(nsfQuality, NsfQuality, "nsfplay_quality", 10, 0, 40, QVNR_IMIN, QVNR_IMAX)                    \
  X(nsfLpf, NsfLpf, "nsfplay_lpf", 112, 0, 400, QVNR_IMIN, QVNR_IMAX)                              \
  X(nsfHpf, NsfHpf, "nsfplay_hpf", 164, 0, 256, QVNR_IMIN, QVNR_IMAX)                              \
  X(nsfRegion, NsfRegion, "nsfplay_region", 0, 0, 6, QVNR_IMIN, QVNR_IMAX)                         \
  X(nsfFdsCutoff, NsfFdsCutoff, "nsfplay_fds_lpf_hz", 2000, 0, 4000, QVNR_IMIN, QVNR_IMAX)         \
  X(nsfVrc7Patch, NsfVrc7Patch, "nsfplay_vrc7_patch", 0, 0, 9, QVNR_IMIN, QVNR_IMAX)               \
  X(vgmC6280Core, VgmC6280Core, "vgm_c6280_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                   \
  X(vgmSaa1099Core, VgmSaa1099Core, "vgm_saa1099_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)             \
  X(vgmSn76496Core, VgmSn76496Core, "vgm_sn76496_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)             \
  X(vgmNesCore, VgmNesCore, "vgm_nes_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                         \
  X(vgmAy8910Core, VgmAy8910Core, "vgm_ay8910_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                \
  X(vgmYm2151Core, VgmYm2151Core, "vgm_ym2151_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                \
  X(vgmGbCore, VgmGbCore, "vgm_gb_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                            \
  X(vgmRf5c68Core, VgmRf5c68Core, "vgm_rf5c68_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                \
  X(vgmQsoundCore, VgmQsoundCore, "vgm_qsound_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                \
  X(vgmYm3812Core, VgmYm3812Core, "vgm_ym3812_core", 0, 0, 2, QVNR_IMIN, QVNR_IMAX)                \
  X(vgmYm2413Core, VgmYm2413Core, "vgm_ym2413_core", 0, 0, 3, QVNR_IMIN, QVNR_IMAX)                \
  X(vgmYmf262Core, VgmYmf262Core, "vgm_ymf262_core", 0, 0, 3, QVNR_IMIN, QVNR_IMAX)                \
  X(vgmYm2612Core, VgmYm2612Core, "vgm_ym2612_core", 0, 0, 3, QVNR_IMIN, QVNR_IMAX)

// X(getter, Setter, "key", default, readMin, readMax, writeMin, writeMax)
#define QUAVEN_SETTINGS_DOUBLE_KEYS(X)                                                            \
  X(silenceSkipSeconds, SilenceSkipSeconds, "playback.silence_skip_secs", 10.0, QVNR_DMIN,        \
    QVNR_DMAX, 1, 30)                                                                             \
  X(minSubsongSeconds, MinSubsongSeconds, "playback.min_subsong_secs", 5.0, QVNR_DMIN, QVNR_DMAX, \
    0, 10)                                                                                        \
  X(defaultTrackLengthSeconds, DefaultTrackLengthSeconds, "playback.default_track_length_secs",   \
    150.0, QVNR_DMIN, QVNR_DMAX, 10, 3600)                                                        \
  X(crossfadeSeconds, CrossfadeSeconds, "playback.crossfade_secs", 0.0, QVNR_DMIN, QVNR_DMAX, 0,  \
    8)                                                                                            \
  X(fadeoutSeconds, FadeoutSeconds, "playback.fadeout_secs", 3.0, 0, 10, 0, 10)                   \
  X(mt32Gain, Mt32Gain, "playback.mt32_gain", 1.0, QVNR_DMIN, QVNR_DMAX, QVNR_DMIN, QVNR_DMAX)    \
  X(vizArtworkOpacity, VizArtworkOpacity, "vis.artwork_opacity", 0.3, QVNR_DMIN, QVNR_DMAX, 0, 1) \
  X(vizLineThickness, VizLineThickness, "vis.line_thickness", 2.0, QVNR_DMIN, QVNR_DMAX, 0.5, 3)  \
  X(pmBlendTime, PmBlendTime, "vis.pm_blend_time", 2.7, QVNR_DMIN, QVNR_DMAX, 0.5, 10)            \
  X(pmPresetDuration, PmPresetDuration, "vis.pm_duration", 15.0, QVNR_DMIN, QVNR_DMAX, 3, 60)     \
  X(pmBeatSensitivity, PmBeatSensitivity, "vis.pm_beat_sens", 1.0, QVNR_DMIN, QVNR_DMAX, 0, 5)    \
  X(pmHardcutTime, PmHardcutTime, "vis.pm_hardcut_time", 20.0, QVNR_DMIN, QVNR_DMAX, 0, 60)       \
  X(pmHardcutSensitivity, PmHardcutSensitivity, "vis.pm_hardcut_sens", 1.0, QVNR_DMIN, QVNR_DMAX, \
    0, 5)                                                                                         \
  X(omptMasterVolume, OmptMasterVolume, "ompt_master_volume", 1.0, QVNR_DMIN, QVNR_DMAX,          \
    QVNR_DMIN, QVNR_DMAX)                                                                         \
  X(gmeStereoDepth, GmeStereoDepth, "gme_stereo_depth", 0.7, 0, 1, QVNR_DMIN, QVNR_DMAX)          \
  X(gmeEqBass, GmeEqBass, "gme_eq_bass", 2.3, 0, 4.2, QVNR_DMIN, QVNR_DMAX)                       \
  X(gmeEqTreble, GmeEqTreble, "gme_eq_treble", -14.0, -50, 5, QVNR_DMIN, QVNR_DMAX)               \
  X(uadePanValue, UadePanValue, "uade_pan_value", 0.7, 0, 1, QVNR_DMIN, QVNR_DMAX)                \
  X(uadeGainValue, UadeGainValue, "uade_gain_value", 0.5, 0, 1, QVNR_DMIN, QVNR_DMAX)             \
  X(sid6581Curve, Sid6581Curve, "sid_f6581_curve", 0.5, 0, 1, QVNR_DMIN, QVNR_DMAX)               \
  X(sid6581Range, Sid6581Range, "sid_f6581_range", 0.5, 0, 1, QVNR_DMIN, QVNR_DMAX)               \
  X(sid8580Curve, Sid8580Curve, "sid_f8580_curve", 0.5, 0, 1, QVNR_DMIN, QVNR_DMAX)

// Texts with a default: X(getter, Setter, "key", "default", notify)
#define QUAVEN_SETTINGS_TEXT_KEYS(X)                                                 \
  X(nsfPlugin, NsfPlugin, "playback.nsf_plugin", "nsfplay", true)                    \
  X(gbsPlugin, GbsPlugin, "playback.gbs_plugin", "gbsplay", true)                    \
  X(sndhPlugin, SndhPlugin, "playback.sndh_plugin", "psgplay", true)                 \
  X(amigaTrackerPlugin, AmigaTrackerPlugin, "amiga_tracker_plugin", "openmpt", true) \
  X(albumViewMode, AlbumViewMode, "browse.album_view_mode", "list", true)            \
  X(libraryViewMode, LibraryViewMode, "library.view_mode", "list", false)            \
  X(onboardingSeenBuild, OnboardingSeenBuild, "onboarding.seen_build", "", true)     \
  X(vizEffect, VizEffect, "vis.viz_effect", "stereo", false)                         \
  X(pmSource, PmSource, "vis.pm_source", "bundled", true)

// Optional texts (none removes the key): X(getter, Setter, "key", notify)
#define QUAVEN_SETTINGS_OPTIONAL_TEXT_KEYS(X)                      \
  X(midiSoundfont, MidiSoundfont, "playback.midi_soundfont", true) \
  X(pmLastPreset, PmLastPreset, "vis.pm_last_preset", false)

// ISO-8601 UTC cursors of the sync (none when absent or unparsable; never notify).
#define QUAVEN_SETTINGS_CURSOR_KEYS(X)                                \
  X(libraryCursor, LibraryCursor, "sync.library_cursor")              \
  X(playlistCursor, PlaylistCursor, "sync.playlist_cursor")           \
  X(playHistoryCursor, PlayHistoryCursor, "sync.play_history_cursor") \
  X(playStatsCursor, PlayStatsCursor, "sync.play_stats_cursor")

class UserSettings : public QObject {
  Q_OBJECT
public:
  static UserSettings* instance();  // nullptr before init
  // The real preference and secure stores; the account is not read yet (loadAccount).
  static void init();
  static void init(std::unique_ptr<PreferenceStore> prefs, std::unique_ptr<SecureStore> secure);
  static void initInMemory();  // tests: in-memory stores, the account loaded at once
  // Tests: the given stores (nullptr = in-memory), e.g. a failing secure store.
  static void initInMemory(std::unique_ptr<PreferenceStore> prefs,
                           std::unique_ptr<SecureStore> secure);
  static void shutdown();  // drops the instance (tests)
  // Preferences that hold no value of an older version (a first start, a data reset) need
  // none of the one-time migrations: marked done where they are written, so that reading
  // them later writes nothing (the write would sync the file on the UI thread).
  static void markMigrationsDone(PreferenceStore& prefs);

  // ---- account ----
  // Starts reading the account from the secure store, once; the first reader or write of it
  // starts it too. It ends loaded whatever the store answers (a failing or absent keyring:
  // the private-file fallback, as ever).
  void loadAccount();
  bool isAccountLoaded() const { return accountLoaded_; }
  // The settings once their account is loaded: at once when it is, nullptr without settings.
  static QCoro::Task<UserSettings*> whenAccountLoaded();
  // Read them after whenAccountLoaded(): before, they are empty whatever the store holds.
  // The writes wait for the load, which would otherwise overwrite them.
  QString userId() const { return userId_; }
  QString authToken() const { return authToken_; }
  bool hasAuthToken() const { return !authToken_.isEmpty(); }
  QCoro::Task<void> setUserId(const QString& id);
  QCoro::Task<void> setAuthToken(const QString& token);
  QCoro::Task<void> clearUserId();
  QCoro::Task<void> clearAuthToken();
  bool secureUsable() const { return secureUsable_; }

  // ---- generated typed keys ----
#define QVNR_IMIN settings_range::kIntMin
#define QVNR_IMAX settings_range::kIntMax
#define QVNR_DMIN settings_range::kDblMin
#define QVNR_DMAX settings_range::kDblMax
#define QV_DECL_BOOL(g, S, k, d, n) \
  bool g() const;                   \
  void set##S(bool v);
#define QV_DECL_FLAG(g, S, k) \
  bool g() const;             \
  void set##S();
#define QV_DECL_INT(g, S, k, d, a, b, c, e) \
  qint64 g() const;                         \
  void set##S(qint64 v);
#define QV_DECL_DBL(g, S, k, d, a, b, c, e) \
  double g() const;                         \
  void set##S(double v);
#define QV_DECL_TEXT(g, S, k, d, n) \
  QString g() const;                \
  void set##S(const QString& v);
#define QV_DECL_OPT(g, S, k, n)     \
  std::optional<QString> g() const; \
  void set##S(const std::optional<QString>& v);
#define QV_DECL_CUR(g, S, k)          \
  std::optional<QDateTime> g() const; \
  void set##S(const std::optional<QDateTime>& v);
  QUAVEN_SETTINGS_BOOL_KEYS(QV_DECL_BOOL)
  QUAVEN_SETTINGS_FLAG_KEYS(QV_DECL_FLAG)
  QUAVEN_SETTINGS_INT_KEYS(QV_DECL_INT)
  QUAVEN_SETTINGS_DOUBLE_KEYS(QV_DECL_DBL)
  QUAVEN_SETTINGS_TEXT_KEYS(QV_DECL_TEXT)
  QUAVEN_SETTINGS_OPTIONAL_TEXT_KEYS(QV_DECL_OPT)
  QUAVEN_SETTINGS_CURSOR_KEYS(QV_DECL_CUR)
#undef QV_DECL_BOOL
#undef QV_DECL_FLAG
#undef QV_DECL_INT
#undef QV_DECL_DBL
#undef QV_DECL_TEXT
#undef QV_DECL_OPT
#undef QV_DECL_CUR

  // ---- keys with their own rules ----
  QString forceLoopMode() const;  // "off", "on", "infinite"
  void setForceLoopMode(const QString& mode);
  QString midiSynth() const;  // "auto", "soundfont", "mt32"
  void setMidiSynth(const QString& synth);
  double midiGain() const;  // one-time reset, then at most 1.0
  void setMidiGain(double gain);
  qint64 omptInterpolation() const;  // one-time remap of old values
  void setOmptInterpolation(qint64 v);
  qint64 uadeLed() const;  // 0..2; an old boolean reads as 1/0
  void setUadeLed(qint64 v);
  qint64 vizMaxFps() const;  // 0, 30 or 60
  void setVizMaxFps(qint64 fps);
  qint64 pmTransition() const;  // 0..22, else -1
  void setPmTransition(qint64 v);
  double patternSize() const;  // quantised, with legacy fallbacks
  void setPatternSize(double v);
  static double quantizePatternSize(double v);

  QString themeMode() const;  // "light", "dark" or "system"
  void setThemeMode(const QString& mode);
  QString launchTab() const;  // a known tab id, "home" otherwise
  void setLaunchTab(const QString& tab);
  QString homeTrendPeriod() const;  // "7d", "30d", "90d"
  void setHomeTrendPeriod(const QString& period);
  // Stored id lists; the shell and home normalisers complete them with mergePreferredOrder.
  QStringList phoneTabOrder() const;
  QStringList homeSectionOrder() const;
  void setHomeSectionOrder(const QStringList& sectionIds);
  void resetHomeSectionOrder();

  QStringList recentSearches() const;
  void addRecentSearch(const QString& query);
  void clearRecentSearches();
  QStringList pmSlowPresets() const;
  void addPmSlowPreset(const QString& id);
  void removePmSlowPreset(const QString& id);
  void clearPmSlowPresets();

  std::optional<QSizeF> miniWindowSize(bool viz) const;
  void setMiniWindowSize(bool viz, double width, double height);  // no notification
  std::optional<QString> librarySort(const QString& scope) const;
  bool librarySortAsc(const QString& scope) const;
  void setLibrarySort(const QString& scope, const std::optional<QString>& sort, bool ascending);

  qint64 releaseNotesShown() const;
  void setReleaseNotesShown();  // always the current notes' number
  static constexpr qint64 kCurrentReleaseNotes = 7;
  bool accountHasEmailKnown() const;
  std::optional<QDateTime> libraryReconciledAt() const;  // local time
  void setLibraryReconciledAt(const std::optional<QDateTime>& at);

  qint64 crtFlags() const { return crtSpeedLevel() * 4; }
  quint32 noteVoiceColor(qint64 voice) const;  // 0xAARRGGBB, opaque
  quint32 noteInstrumentColor(qint64 instrument) const;
  // Colour i (0..15) of note palette p (0..8, clamped), as 0xRRGGBB: the palette swatches.
  static quint32 notePaletteColor(qint64 palette, int index);

  // ---- generic access ----
  bool isSet(const QString& key) const;
  QCoro::Task<void> resetSetting(const QString& key);
  QCoro::Task<void> resetSectionSettings(const QString& section);
  QCoro::Task<void> resetEngineSettings(const std::optional<QString>& engine = std::nullopt);
  QCoro::Task<void> resetAllSettings();
  // Backup: key -> {"t": type letter, "v": value}; ends with "account.user_id" when set.
  // Never holds the token.
  QVariantMap dumpAll() const;
  // Clears every preference, then writes the entries. Throws std::runtime_error on a
  // value of the wrong type; entries before it stay written.
  QCoro::Task<void> restoreAll(const QVariantMap& map);
  // Same, keeping the order of a backup file (QVariantMap sorts its keys).
  QCoro::Task<void> restoreAll(const QList<QPair<QString, QVariant>>& entries);

  // Reset groups, in removal order.
  static const QList<QPair<QString, QStringList>>& sectionKeys();
  static const QList<QPair<QString, QStringList>>& engineKeys();

  // Raw typed reads (defaults when absent or of another type) and writes.
  bool boolValue(const QString& key, bool def) const;
  qint64 intValue(const QString& key, qint64 def) const;
  double doubleValue(const QString& key, double def) const;
  QString stringValue(const QString& key, const QString& def = {}) const;
  std::optional<QString> optionalString(const QString& key) const;
  QStringList stringList(const QString& key, const QStringList& def = {}) const;
  // An invalid QVariant removes the key.
  void setValue(const QString& key, const QVariant& value, bool notify = true);
  void removeValue(const QString& key, bool notify = true);
  // Forgets every sync cursor, so the account refills history, counts and the library.
  void clearSyncCursors();
  PreferenceStore& preferences() { return *prefs_; }

signals:
  void changed();

private:
  UserSettings(std::unique_ptr<PreferenceStore> prefs, std::unique_ptr<SecureStore> secure);
  ~UserSettings() override;
  QCoro::Task<void> readAccount();
  QCoro::Task<void> ownAccountLoaded();
  QCoro::Task<void> loadUserId();
  QCoro::Task<void> writeUserId(const QString& id);

  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<SecureStore> secure_;
  QString userId_;
  QString authToken_;
  bool secureUsable_ = true;
  bool accountLoading_ = false;
  bool accountLoaded_ = false;
  bool dropWhenLoaded_ = false;  // shut down while the store still answers
  QPromise<void> accountReady_;
};
