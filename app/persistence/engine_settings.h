/*
 * Expands one option list into an enum and a constexpr array in the same order, so an enumerator's
 * value is the index of its row and a lookup by enumerator is a plain array access. A lookup by
 * settings key yields the same row type, so code that only holds a key string can reach an
 * option's engine, parameter and limits. Each expansion names the columns it needs and drops the
 * rest in its variadic tail, so the enum and the array need no definition of the label and slider
 * macros. The data is constant and needs no setup before use.
 */
#pragma once
// The decoder options of the engine, each described once: the settings' typed accessors, the
// engines' reset groups, the push into the engine and the rows of the engine pages are all
// generated from this list, so an option cannot be renamed or re-defaulted in one of them
// only. Plain constants; any thread.
//
// X(name, Setter, Type, "setting key", default, lo, hi, "engine", "parameter", "reset group",
//   row label, slider)
// - name: the settings getter and the row id of its row.
// - Type: Bool, Int or Double; IntOwn and DoubleOwn have hand-written accessors (one-time
//   migrations, old value types) that read this entry's key and default.
// - lo..hi: the stored value is clamped into them when read (and so before it is sent).
// - engine, parameter: what the engine is told; an empty parameter sends nothing of its own
//   (a switch that gates another option's value).
// - row label: the row's RowText (expanded by the settings pages only).
// - slider: EP_SLIDER(min, max, divisions) for a slider row (0 divisions: continuous), else
//   EP_NO_SLIDER.
// The order is the order of the full push at start.

#include <QString>
#include <limits>

namespace settings_range {
// Stands for no lower limit in an Int row, since no qint64 lies below it. Its value, -2^63, is a
// power of two and so survives the conversion to double in kEngineSettings exactly, unlike the
// upper bound.
inline constexpr qint64 kIntMin = std::numeric_limits<qint64>::min();
// Loses precision in the array: 2^63 - 1 has no exact double, so the row's hi becomes 2^63, one
// more than a qint64 can hold. Casting that hi back to qint64 is undefined for rows such as
// mt32Model; code that needs the integer limit has to take it from this constant. The finite
// bounds and the integer defaults in the list are small enough to convert both ways unchanged.
inline constexpr qint64 kIntMax = std::numeric_limits<qint64>::max();
// Negative infinity, because numeric_limits<double>::min() is the smallest positive normal value
// and, as a lower bound, would lift 0 and every negative number. midiGain uses it one-sidedly:
// with this as lo and 1.0 as hi, 1.4 is out of range while 0.2 and -3 are within it.
inline constexpr double kDblMin = -std::numeric_limits<double>::infinity();
// Keeps a row open at the top, so the ranges of mt32Gain and omptMasterVolume reach beyond their
// sliders' ends of 3.0 and 2.0. The end of a slider is thus no promise about the stored value, and
// a slider row for such an option must cope with a number outside its own span.
inline constexpr double kDblMax = std::numeric_limits<double>::infinity();
}  // namespace settings_range

// The list's body is only text until it is expanded, so these four names are looked up at each
// expansion and not where the list is defined. Undefining them after the list, as is done with the
// generator macros below, would leave undeclared identifiers in the array and in any other
// expansion that uses the limits.
#define QVNR_IMIN settings_range::kIntMin
// The qualified name in the replacement lets the list be expanded inside another namespace, where
// a bare kIntMax would not be found. It has no leading ::, so an enclosing namespace with a
// settings_range of its own would be picked first.
#define QVNR_IMAX settings_range::kIntMax
// Belongs in Double and DoubleOwn rows. In an Int row it would hand an infinity to code that
// expects a whole number, and converting infinity to an integer type is undefined. The array would
// not reveal such a mix-up, because it casts each limit to double whatever the row's Type is.
#define QVNR_DMIN settings_range::kDblMin
// Either end can be left open by itself: midiGain is open below only, while the other rows that
// use these limits are open at both ends. Closed ends are plain literals, and whole ones such as
// the 0 and 1 of gmeStereoDepth are ints until a generator converts them, so a template that
// deduces one type from a value and its limits needs a cast first.
#define QVNR_DMAX settings_range::kDblMax

// clang-format off
#define QUAVEN_ENGINE_SETTINGS(X)                                                                  \
  X(mt32Model, Mt32Model, Int, "playback.mt32_model", 0, QVNR_IMIN, QVNR_IMAX,                    \
    "mt32", "model", "mt32", L10N(settingsMt32Model), EP_NO_SLIDER)                                \
  X(mt32Reverb, Mt32Reverb, Bool, "playback.mt32_reverb", true, 0, 1,                              \
    "mt32", "reverb", "mt32", L10N(settingsMt32Reverb), EP_NO_SLIDER)                              \
  X(mt32Gain, Mt32Gain, Double, "playback.mt32_gain", 1.0, QVNR_DMIN, QVNR_DMAX,                  \
    "mt32", "gain", "mt32", L10N(settingsMasterVolume), EP_SLIDER(0.25, 3.0, 11))                  \
  /* filter lengths; older versions stored indexes (renumbered once) */                            \
  X(omptInterpolation, OmptInterpolation, IntOwn, "openmpt.interpolation", 8, QVNR_IMIN,           \
    QVNR_IMAX, "openmpt", "interpolation", "openmpt", L10N(settingsInterpolation), EP_NO_SLIDER)   \
  X(omptStereoSep, OmptStereoSep, Int, "openmpt.stereo_sep", 100, QVNR_IMIN, QVNR_IMAX,            \
    "openmpt", "stereo_sep", "openmpt", L10N(settingsStereoSeparation), EP_SLIDER(0, 200, 20))     \
  X(omptMasterVolume, OmptMasterVolume, Double, "ompt_master_volume", 1.0, QVNR_DMIN, QVNR_DMAX,   \
    "openmpt", "master_volume", "openmpt", L10N(settingsMasterVolume), EP_SLIDER(0.1, 2.0, 19))    \
  X(omptAmigaFilter, OmptAmigaFilter, Int, "ompt_amiga_filter", 0, 0, 2,                           \
    "openmpt", "amiga_filter", "openmpt", L10N(settingsAmigaFilter), EP_NO_SLIDER)                 \
  X(xmpInterpolation, XmpInterpolation, Int, "xmp_interpolation", 2, 0, 2,                         \
    "xmp", "interpolation", "xmp", L10N(settingsInterpolation), EP_NO_SLIDER)                      \
  X(xmpStereoSep, XmpStereoSep, Int, "xmp_stereo_sep", 70, 0, 100,                                 \
    "xmp", "stereo_sep", "xmp", L10N(settingsStereoSeparation), EP_SLIDER(0, 100, 20))             \
  X(xmpAmplify, XmpAmplify, Int, "xmp_amplify", 1, 0, 3,                                           \
    "xmp", "amplify", "xmp", L10N(settingsAmplification), EP_SLIDER(0, 3, 3))                      \
  X(xmpMasterVolume, XmpMasterVolume, Int, "xmp_master_volume", 100, 0, 200,                       \
    "xmp", "master_volume", "xmp", L10N(settingsMasterVolume), EP_SLIDER(0, 200, 20))              \
  X(xmpDspLowpass, XmpDspLowpass, Bool, "xmp_dsp_lowpass", true, 0, 1,                             \
    "xmp", "dsp_lowpass", "xmp", L10N(settingsLowpassFilter), EP_NO_SLIDER)                        \
  X(xmpAmigaMixer, XmpAmigaMixer, Bool, "xmp_amiga_mixer", false, 0, 1,                            \
    "xmp", "amiga_mixer", "xmp", L10N(settingsAmigaFilter), EP_NO_SLIDER)                          \
  X(midiMt32ToGm, MidiMt32ToGm, Bool, "playback.midi_mt32_to_gm", true, 0, 1,                      \
    "midi", "mt32_to_gm", "midi", L10N(settingsMidiMt32ToGm), EP_NO_SLIDER)                        \
  X(gmeSilenceDetection, GmeSilenceDetection, Bool, "gme_silence_detection", false, 0, 1,          \
    "gme", "silence_detection", "gme", L10N(settingsSilenceDetection), EP_NO_SLIDER)               \
  X(gmeStereoDepth, GmeStereoDepth, Double, "gme_stereo_depth", 0.7, 0, 1,                         \
    "gme", "stereo_depth", "gme", L10N(settingsStereoDepth), EP_SLIDER(0, 1, 20))                  \
  X(gmeEqEnabled, GmeEqEnabled, Bool, "gme_eq_enabled", false, 0, 1,                               \
    "gme", "eq_enabled", "gme", L10N(settingsEqualizer), EP_NO_SLIDER)                             \
  X(gmeEqBass, GmeEqBass, Double, "gme_eq_bass", 2.3, 0, 4.2,                                      \
    "gme", "eq_bass", "gme", L10N(settingsBass), EP_SLIDER(0, 4.2, 42))                            \
  X(gmeEqTreble, GmeEqTreble, Double, "gme_eq_treble", -14.0, -50, 5,                              \
    "gme", "eq_treble", "gme", L10N(settingsTreble), EP_SLIDER(-50, 5, 55))                        \
  X(gbsHpFilter, GbsHpFilter, Int, "gbsplay_hp_filter", 1, 0, 2,                                   \
    "gbsplay", "hp_filter", "gbs", L10N(settingsGbsHpFilter), EP_NO_SLIDER)                        \
  X(gsfInterpolation, GsfInterpolation, Bool, "gsf_interpolation", true, 0, 1,                     \
    "gsf", "interpolation", "gsf", L10N(settingsInterpolation), EP_NO_SLIDER)                      \
  X(gsfLowpass, GsfLowpass, Bool, "gsf_lowpass", true, 0, 1,                                       \
    "gsf", "lowpass", "gsf", L10N(settingsLowpassFilter), EP_NO_SLIDER)                            \
  X(gsfEcho, GsfEcho, Bool, "gsf_echo", false, 0, 1,                                               \
    "gsf", "echo", "gsf", L10N(settingsEcho), EP_NO_SLIDER)                                        \
  X(uadePostfx, UadePostfx, Bool, "uade_postfx", true, 0, 1,                                       \
    "uade", "postfx", "uade", L10N(settingsUadePostfx), EP_NO_SLIDER)                              \
  X(uadePanEnabled, UadePanEnabled, Bool, "uade_pan_enabled", true, 0, 1,                          \
    "uade", "pan_enabled", "uade", L10N(settingsUadePan), EP_NO_SLIDER)                            \
  X(uadePanValue, UadePanValue, Double, "uade_pan_value", 0.7, 0, 1,                               \
    "uade", "pan_value", "uade", L10N(settingsUadePanValue), EP_SLIDER(0, 1, 20))                  \
  X(uadeHeadphones, UadeHeadphones, Bool, "uade_headphones", false, 0, 1,                          \
    "uade", "headphones", "uade", L10N(settingsUadeHeadphones), EP_NO_SLIDER)                      \
  X(uadeGainEnabled, UadeGainEnabled, Bool, "uade_gain_enabled", false, 0, 1,                      \
    "uade", "gain_enabled", "uade", L10N(settingsUadeGain), EP_NO_SLIDER)                          \
  X(uadeGainValue, UadeGainValue, Double, "uade_gain_value", 0.5, 0, 1,                            \
    "uade", "gain_value", "uade", L10N(settingsUadeGainValue), EP_SLIDER(0, 1, 20))                \
  /* older versions stored a yes/no */                                                             \
  X(uadeLed, UadeLed, IntOwn, "uade_led", 0, 0, 2,                                                 \
    "uade", "led", "uade", L10N(settingsUadeLed), EP_NO_SLIDER)                                    \
  X(uadeFilterType, UadeFilterType, Int, "uade_filter_type", 0, 0, 2,                              \
    "uade", "filter_type", "uade", L10N(settingsUadeFilterType), EP_NO_SLIDER)                     \
  /* a playback option (the Playback page, reset with its section) */                              \
  X(cdRipDeclick, CdRipDeclick, Bool, "playback.cd_rip_declick", true, 0, 1,                       \
    "quaven", "cd_rip_declick", "playback", L10N(settingsCdRipDeclickTitle), EP_NO_SLIDER)         \
  X(sidEngine, SidEngine, Int, "sid_engine", 0, 0, 1,                                              \
    "sid", "engine", "sid", L10N(settingsSidEmulation), EP_NO_SLIDER)                              \
  X(sidAutoFilter, SidAutoFilter, Bool, "sid_auto_filter", true, 0, 1,                             \
    "sid", "auto_filter", "sid", L10N(settingsSidAutoFilter), EP_NO_SLIDER)                        \
  X(sidFilter, SidFilter, Bool, "sid_filter", true, 0, 1,                                          \
    "sid", "filter", "sid", L10N(settingsSidFilter), EP_NO_SLIDER)                                 \
  /* the address is sent while its switch is on, 0 otherwise */                                    \
  X(sidSecondOn, SidSecondOn, Bool, "sid_second_on", false, 0, 1,                                  \
    "sid", "", "sid", L10N(settingsSidForceSecond), EP_NO_SLIDER)                                  \
  X(sidSecondAddr, SidSecondAddr, Int, "sid_second_addr", 54304, QVNR_IMIN, QVNR_IMAX,             \
    "sid", "second_sid_addr", "sid", L10N(settingsSidSecondAddr), EP_NO_SLIDER)                    \
  X(sidThirdOn, SidThirdOn, Bool, "sid_third_on", false, 0, 1,                                     \
    "sid", "", "sid", L10N(settingsSidForceThird), EP_NO_SLIDER)                                   \
  X(sidThirdAddr, SidThirdAddr, Int, "sid_third_addr", 54336, QVNR_IMIN, QVNR_IMAX,                \
    "sid", "third_sid_addr", "sid", L10N(settingsSidThirdAddr), EP_NO_SLIDER)                      \
  X(sidSampling, SidSampling, Int, "sid_sampling", 0, 0, 1,                                        \
    "sid", "sampling", "sid", L10N(settingsSidSampling), EP_NO_SLIDER)                             \
  X(sidClock, SidClock, Int, "sid_clock", 0, 0, 2,                                                 \
    "sid", "clock", "sid", L10N(settingsSidClock), EP_NO_SLIDER)                                   \
  X(sidModel, SidModel, Int, "sid_model", 0, 0, 2,                                                 \
    "sid", "model", "sid", L10N(settingsSidModel), EP_NO_SLIDER)                                   \
  /* the slider stops at 0.85 although the key allows up to 1 */                                   \
  X(sid6581Curve, Sid6581Curve, Double, "sid_f6581_curve", 0.5, 0, 1,                              \
    "sid", "f6581_curve", "sid", L10N(settingsSid6581Curve), EP_SLIDER(0, 0.85, 0))                \
  X(sid6581Range, Sid6581Range, Double, "sid_f6581_range", 0.5, 0, 1,                              \
    "sid", "f6581_range", "sid", L10N(settingsSid6581Range), EP_SLIDER(0, 1, 0))                   \
  X(sid8580Curve, Sid8580Curve, Double, "sid_f8580_curve", 0.5, 0, 1,                              \
    "sid", "f8580_curve", "sid", L10N(settingsSid8580Curve), EP_SLIDER(0, 1, 0))                   \
  X(nsfQuality, NsfQuality, Int, "nsfplay_quality", 10, 0, 40,                                     \
    "nsfplay", "quality", "nsfplay", L10N(settingsNsfQuality), EP_SLIDER(0, 40, 40))               \
  X(nsfLpf, NsfLpf, Int, "nsfplay_lpf", 112, 0, 400,                                               \
    "nsfplay", "lpf", "nsfplay", L10N(settingsLowpassFilter), EP_SLIDER(0, 400, 40))               \
  X(nsfHpf, NsfHpf, Int, "nsfplay_hpf", 164, 0, 256,                                               \
    "nsfplay", "hpf", "nsfplay", L10N(settingsHighpassFilter), EP_SLIDER(0, 256, 32))              \
  X(nsfRegion, NsfRegion, Int, "nsfplay_region", 0, 0, 6,                                          \
    "nsfplay", "region", "nsfplay", L10N(settingsRegion), EP_NO_SLIDER)                            \
  X(nsfIrq, NsfIrq, Bool, "nsfplay_irq", false, 0, 1,                                              \
    "nsfplay", "irq", "nsfplay", L10N(settingsNsfForceIrq), EP_NO_SLIDER)                          \
  X(nsfApu1Unmute, NsfApu1Unmute, Bool, "nsfplay_apu1_0", true, 0, 1,                              \
    "nsfplay", "apu1_0", "nsfplay", L10N(settingsNsfUnmuteOnReset), EP_NO_SLIDER)                  \
  X(nsfApu1PhaseRefresh, NsfApu1PhaseRefresh, Bool, "nsfplay_apu1_1", true, 0, 1,                  \
    "nsfplay", "apu1_1", "nsfplay", L10N(settingsNsfPhaseRefresh), EP_NO_SLIDER)                   \
  X(nsfApu1NonlinearMixer, NsfApu1NonlinearMixer, Bool, "nsfplay_apu1_2", true, 0, 1,              \
    "nsfplay", "apu1_2", "nsfplay", L10N(settingsNsfNonlinearMixer), EP_NO_SLIDER)                 \
  X(nsfApu1DutySwap, NsfApu1DutySwap, Bool, "nsfplay_apu1_3", false, 0, 1,                         \
    "nsfplay", "apu1_3", "nsfplay", L10N(settingsNsfDutySwap), EP_NO_SLIDER)                       \
  X(nsfApu1NegateSweep, NsfApu1NegateSweep, Bool, "nsfplay_apu1_4", false, 0, 1,                   \
    "nsfplay", "apu1_4", "nsfplay", L10N(settingsNsfNegateSweep), EP_NO_SLIDER)                    \
  X(nsfApu2Enable4011, NsfApu2Enable4011, Bool, "nsfplay_apu2_0", true, 0, 1,                      \
    "nsfplay", "apu2_0", "nsfplay", L10N(settingsNsfEnable4011), EP_NO_SLIDER)                     \
  X(nsfApu2PeriodicNoise, NsfApu2PeriodicNoise, Bool, "nsfplay_apu2_1", true, 0, 1,                \
    "nsfplay", "apu2_1", "nsfplay", L10N(settingsNsfPeriodicNoise), EP_NO_SLIDER)                  \
  X(nsfApu2Unmute, NsfApu2Unmute, Bool, "nsfplay_apu2_2", true, 0, 1,                              \
    "nsfplay", "apu2_2", "nsfplay", L10N(settingsNsfUnmuteOnReset), EP_NO_SLIDER)                  \
  X(nsfApu2DpcmAntiClick, NsfApu2DpcmAntiClick, Bool, "nsfplay_apu2_3", false, 0, 1,               \
    "nsfplay", "apu2_3", "nsfplay", L10N(settingsNsfDpcmAntiClick), EP_NO_SLIDER)                  \
  X(nsfApu2NonlinearMixer, NsfApu2NonlinearMixer, Bool, "nsfplay_apu2_4", true, 0, 1,              \
    "nsfplay", "apu2_4", "nsfplay", L10N(settingsNsfNonlinearMixer), EP_NO_SLIDER)                 \
  X(nsfApu2RandomizeNoise, NsfApu2RandomizeNoise, Bool, "nsfplay_apu2_5", true, 0, 1,              \
    "nsfplay", "apu2_5", "nsfplay", L10N(settingsNsfRandomizeNoise), EP_NO_SLIDER)                 \
  X(nsfApu2TriangleMute, NsfApu2TriangleMute, Bool, "nsfplay_apu2_6", true, 0, 1,                  \
    "nsfplay", "apu2_6", "nsfplay", L10N(settingsNsfTriangleMute), EP_NO_SLIDER)                   \
  X(nsfApu2RandomizeTri, NsfApu2RandomizeTri, Bool, "nsfplay_apu2_7", true, 0, 1,                  \
    "nsfplay", "apu2_7", "nsfplay", L10N(settingsNsfRandomizeTri), EP_NO_SLIDER)                   \
  X(nsfApu2DpcmReverse, NsfApu2DpcmReverse, Bool, "nsfplay_apu2_8", false, 0, 1,                   \
    "nsfplay", "apu2_8", "nsfplay", L10N(settingsNsfDpcmReverse), EP_NO_SLIDER)                    \
  X(nsfN163Serial, NsfN163Serial, Bool, "nsfplay_n163_0", true, 0, 1,                              \
    "nsfplay", "n163_0", "nsfplay", L10N(settingsNsfN163Serial), EP_NO_SLIDER)                     \
  X(nsfN163PhaseReadOnly, NsfN163PhaseReadOnly, Bool, "nsfplay_n163_1", false, 0, 1,               \
    "nsfplay", "n163_1", "nsfplay", L10N(settingsNsfN163PhaseReadOnly), EP_NO_SLIDER)              \
  X(nsfN163LimitWavelength, NsfN163LimitWavelength, Bool, "nsfplay_n163_2", false, 0, 1,           \
    "nsfplay", "n163_2", "nsfplay", L10N(settingsNsfN163LimitWavelength), EP_NO_SLIDER)            \
  X(nsfFdsCutoff, NsfFdsCutoff, Int, "nsfplay_fds_lpf_hz", 2000, 0, 4000,                          \
    "nsfplay", "fds_lpf_hz", "nsfplay", L10N(settingsNsfFdsCutoff), EP_SLIDER(0, 4000, 40))        \
  X(nsfFds4085Reset, NsfFds4085Reset, Bool, "nsfplay_fds_1", false, 0, 1,                          \
    "nsfplay", "fds_1", "nsfplay", L10N(settingsNsfFds4085Reset), EP_NO_SLIDER)                    \
  X(nsfFdsWriteProtect, NsfFdsWriteProtect, Bool, "nsfplay_fds_2", false, 0, 1,                    \
    "nsfplay", "fds_2", "nsfplay", L10N(settingsNsfFdsWriteProtect), EP_NO_SLIDER)                 \
  X(nsfMmc5NonlinearMixer, NsfMmc5NonlinearMixer, Bool, "nsfplay_mmc5_0", true, 0, 1,              \
    "nsfplay", "mmc5_0", "nsfplay", L10N(settingsNsfNonlinearMixer), EP_NO_SLIDER)                 \
  X(nsfMmc5PhaseRefresh, NsfMmc5PhaseRefresh, Bool, "nsfplay_mmc5_1", true, 0, 1,                  \
    "nsfplay", "mmc5_1", "nsfplay", L10N(settingsNsfPhaseRefresh), EP_NO_SLIDER)                   \
  X(nsfVrc7Patch, NsfVrc7Patch, Int, "nsfplay_vrc7_patch", 0, 0, 9,                                \
    "nsfplay", "vrc7_patch", "nsfplay", L10N(settingsNsfVrc7Patch), EP_NO_SLIDER)                  \
  X(nsfVrc7Opll, NsfVrc7Opll, Bool, "nsfplay_vrc7_opll", false, 0, 1,                              \
    "nsfplay", "vrc7_opll", "nsfplay", L10N(settingsNsfVrc7Opll), EP_NO_SLIDER)                    \
  X(heSpuMain, HeSpuMain, Bool, "he_spu_main", true, 0, 1,                                         \
    "highlyexp", "spu_main", "he", L10N(settingsHeSpuMain), EP_NO_SLIDER)                          \
  X(heSpuReverb, HeSpuReverb, Bool, "he_spu_reverb", true, 0, 1,                                   \
    "highlyexp", "spu_reverb", "he", L10N(settingsHeSpuReverb), EP_NO_SLIDER)                      \
  X(adplugSurround, AdplugSurround, Bool, "adplug_surround", true, 0, 1,                           \
    "adplug", "surround", "adplug", L10N(settingsAudioOutput), EP_NO_SLIDER)                       \
  X(vgmJapaneseTags, VgmJapaneseTags, Bool, "vgm_japanese_tags", false, 0, 1,                      \
    "vgm", "japanese_tags", "vgm", L10N(settingsVgmJapaneseTags), EP_NO_SLIDER)                    \
  X(vgmYm2612Core, VgmYm2612Core, Int, "vgm_ym2612_core", 0, 0, 3,                                 \
    "vgm", "ym2612_core", "vgm", RowText::same("YM2612 (Mega Drive)"), EP_NO_SLIDER)               \
  X(vgmYmf262Core, VgmYmf262Core, Int, "vgm_ymf262_core", 0, 0, 3,                                 \
    "vgm", "ymf262_core", "vgm", RowText::same("YMF262 (OPL3)"), EP_NO_SLIDER)                     \
  X(vgmYm3812Core, VgmYm3812Core, Int, "vgm_ym3812_core", 0, 0, 2,                                 \
    "vgm", "ym3812_core", "vgm", RowText::same("YM3812 (OPL2)"), EP_NO_SLIDER)                     \
  X(vgmQsoundCore, VgmQsoundCore, Int, "vgm_qsound_core", 0, 0, 2,                                 \
    "vgm", "qsound_core", "vgm", RowText::same("QSound (CPS)"), EP_NO_SLIDER)                      \
  X(vgmRf5c68Core, VgmRf5c68Core, Int, "vgm_rf5c68_core", 0, 0, 2,                                 \
    "vgm", "rf5c68_core", "vgm", RowText::same("RF5C68 (Mega CD)"), EP_NO_SLIDER)                  \
  X(vgmGbCore, VgmGbCore, Int, "vgm_gb_core", 0, 0, 2,                                             \
    "vgm", "gb_core", "vgm", RowText::same("GameBoy DMG"), EP_NO_SLIDER)                           \
  X(vgmYm2413Core, VgmYm2413Core, Int, "vgm_ym2413_core", 0, 0, 3,                                 \
    "vgm", "ym2413_core", "vgm", RowText::same("YM2413 (OPLL)"), EP_NO_SLIDER)                     \
  X(vgmYm2151Core, VgmYm2151Core, Int, "vgm_ym2151_core", 0, 0, 2,                                 \
    "vgm", "ym2151_core", "vgm", RowText::same("YM2151 (OPM)"), EP_NO_SLIDER)                      \
  X(vgmAy8910Core, VgmAy8910Core, Int, "vgm_ay8910_core", 0, 0, 2,                                 \
    "vgm", "ay8910_core", "vgm", RowText::same("AY-3-8910 / YM2149"), EP_NO_SLIDER)                \
  X(vgmNesCore, VgmNesCore, Int, "vgm_nes_core", 0, 0, 2,                                          \
    "vgm", "nes_core", "vgm", RowText::same("NES APU (RP2A03)"), EP_NO_SLIDER)                     \
  X(vgmSn76496Core, VgmSn76496Core, Int, "vgm_sn76496_core", 0, 0, 2,                              \
    "vgm", "sn76496_core", "vgm", RowText::same("SN76496 / SN76489"), EP_NO_SLIDER)                \
  X(vgmSaa1099Core, VgmSaa1099Core, Int, "vgm_saa1099_core", 0, 0, 2,                              \
    "vgm", "saa1099_core", "vgm", RowText::same("SAA1099"), EP_NO_SLIDER)                          \
  X(vgmC6280Core, VgmC6280Core, Int, "vgm_c6280_core", 0, 0, 2,                                    \
    "vgm", "c6280_core", "vgm", RowText::same("HuC6280 (PC Engine)"), EP_NO_SLIDER)                \
  /* older versions could store more than 1.0, reset once */                                       \
  X(midiGain, MidiGain, DoubleOwn, "playback.midi_gain", 0.5, QVNR_DMIN, 1.0,                      \
    "midi", "gain", "midi", L10N(settingsMasterVolume), EP_SLIDER(0.1, 1.0, 18))                   \
  X(midiPolyphony, MidiPolyphony, Int, "playback.midi_polyphony", 128, QVNR_IMIN, QVNR_IMAX,       \
    "midi", "polyphony", "midi", L10N(settingsPolyphony), EP_SLIDER(32, 256, 28))                  \
  X(midiReverb, MidiReverb, Bool, "playback.midi_reverb", true, 0, 1,                              \
    "midi", "reverb", "midi", L10N(settingsReverb), EP_NO_SLIDER)                                  \
  X(midiChorus, MidiChorus, Bool, "playback.midi_chorus", true, 0, 1,                              \
    "midi", "chorus", "midi", L10N(settingsChorus), EP_NO_SLIDER)                                  \
  X(midiInterp, MidiInterp, Int, "playback.midi_interp", 4, QVNR_IMIN, QVNR_IMAX,                  \
    "midi", "interp", "midi", L10N(settingsInterpolation), EP_NO_SLIDER)
// clang-format on

enum class EngineSetting {
// Emits the name and a comma; the comma left after the last entry is legal in an enum. A repeated
// name fails to compile here, whereas a repeated settings key goes unnoticed by both the enum and
// the array. Arguments that the replacement does not use are dropped unexpanded, so L10N, RowText
// and EP_SLIDER may be undefined at this point. The commas inside EP_SLIDER(0.25, 3.0, 11) are
// shielded by its parentheses, so it counts as one argument.
#define QV_ENGINE_ENUM(name, ...) name,
  // Numbering follows the list from 0: mt32Model is 0, mt32Reverb 1, mt32Gain 2, omptInterpolation
  // 3. Inserting or moving an entry shifts the values after it, so a number must not be stored or
  // passed between builds; the settings key is the lasting identity. Switches without a parameter,
  // such as sidSecondOn, get an enumerator as well, which keeps the numbers in step with the
  // array's rows.
  QUAVEN_ENGINE_SETTINGS(QV_ENGINE_ENUM)
#undef QV_ENGINE_ENUM
};

// Gives each option the same shape, for code that walks over the options or picks one at run time.
// It is an aggregate filled by position, and its order differs from the list's: the list has
// default and limits before the engine, and QV_ENGINE_INFO moves them to the end. The first five
// fields are all const char*, so reordering them without the macro still compiles and quietly
// swaps their meaning. Setter, Type, label and slider are not kept; code that needs them has to
// expand the list itself.
struct EngineSettingInfo {
  // Produced by #name, so the text equals the enumerator letter for letter, case included, and a
  // rename in the list changes both. Like the other strings here it points at a literal, which
  // lives as long as the program and is never freed. Compare the text and not the pointer, since
  // equal literals need not share an address.
  const char* name;  // the getter's and the row's
  // Written out in the list and not derivable from name: omptStereoSep has openmpt.stereo_sep,
  // omptMasterVolume has ompt_master_volume and nsfFdsCutoff has nsfplay_fds_lpf_hz. Changing the
  // text cuts the option off from values already stored under the old key, so it falls back to its
  // default unless they are migrated. Keys have to stay unique, because the lookup by key returns
  // a single entry.
  const char* key;
  // Only half of a parameter's address: the texts in param repeat between engines, as
  // interpolation does for openmpt, xmp and gsf, so both fields are needed to tell what is being
  // set. The prefix of name is no substitute, since gbsHpFilter goes to gbsplay and heSpuMain to
  // highlyexp.
  const char* engine;
  // Empty means a zero-length string and not a null pointer, so test the first character. Only
  // sidSecondOn and sidThirdOn have it, and their effect shows in the address row that follows
  // each of them: with sidSecondOn false, second_sid_addr is sent as 0; with it true, as the value
  // of sidSecondAddr, 54304 by default. A loop that sends the rows has to skip the empty ones, and
  // flipping such a switch calls for sending the address again.
  const char* param;  // empty: sends nothing of its own
  // Decides which options one reset covers, and may differ from the engine: gbsHpFilter has engine
  // gbsplay and group gbs, heSpuMain has highlyexp and he, cdRipDeclick has quaven and playback.
  // Filtering by engine where the group is meant would miss those rows. A switch and the address
  // it gates share a group, as sidSecondOn and sidSecondAddr do, so a reset by group covers both.
  const char* group;
  // One numeric type serves all options: true becomes 1.0, false 0.0 and a polyphony of 128
  // becomes 128.0. The macro writes the double casts out because brace initialization rejects
  // narrowing, and the largest qint64 cannot become a double exactly. The Type is lost and the
  // range does not give it back: sidEngine is an Int from 0 to 1, just like a Bool row. Each
  // default in the list lies within lo..hi, so clamping a default leaves it unchanged.
  double def, lo, hi;
};

// clang-format off
inline constexpr EngineSettingInfo kEngineSettings[] = {
#define QV_ENGINE_INFO(name, Setter, Type, key, def, lo, hi, engine, param, group, ...) \
  {#name, key, engine, param, group, double(def), double(lo), double(hi)},
    QUAVEN_ENGINE_SETTINGS(QV_ENGINE_INFO)
#undef QV_ENGINE_INFO
};
// clang-format on

constexpr const EngineSettingInfo& engineSetting(EngineSetting s) {
  // A scoped enum does not convert to an index by itself, hence the cast. Index and row agree
  // because both come from the same list: xmpInterpolation is the eighth entry, so its value is 7,
  // and row 7 has the key xmp_interpolation, default 2 and range 0 to 2. Nothing checks the range,
  // so the argument must be a real enumerator; a number cast to EngineSetting could index past the
  // end. The reference stays valid for the whole run, as the array is one inline constant shared
  // by all users of the header.
  return kEngineSettings[int(s)];
}

// The entry of a settings key; nullptr for a key that is no engine option.
const EngineSettingInfo* engineSettingForKey(const QString& key);
