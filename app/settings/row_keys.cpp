/*
 * Joins three tables of row ids and settings keys into one array while compiling, and looks a
 * row's key up in it. The page rows and the decoder rows are written out here; the rows between
 * them are taken from the engine settings' description, with the setting's name as the row id. The
 * result is published as kRowSettingKeys, which settingKeyForRow() searches from front to back. A
 * row added to a source table needs kRowSettingKeyCount raised with it, or the build stops.
 */
#include "settings/row_keys.h"

#include <cstring>
#include <string_view>

#include "persistence/engine_settings.h"
#include "persistence/user_settings.h"

namespace {

// Rows of the general, visualisation, pattern, projectM and playback pages.
constexpr RowSettingKey kPageRows[] = {
    {"themeMode", "gen.theme_mode"},
    {"artworkTintedPlayer", "ui.artwork_tinted_player"},
    {"notifyTrackChange", "ui.notify_track_change"},
    {"windowAlwaysOnTop", "ui.window_always_on_top"},
    {"glassEffect", "ui.glass_effect"},
    {"showVisualizer", "vis.show_visualizer"},
    {"vizArtworkOpacity", "vis.artwork_opacity"},
    {"vizKeepAwake", "vis.keep_awake"},
    {"vizVoiceGrid", "vis.voice_grid"},
    {"vizVoiceNames", "vis.voice_names"},
    {"vizMaxFps", "vis.max_fps"},
    {"vizVoiceNameSource", "viz.voice_name_source"},
    {"vizLineThickness", "vis.line_thickness"},
    {"crtSpeedLevel", "vis.crt_speed_level"},
    {"notePalette", "vis.note_palette"},
    {"noteBoxStyle", "vis.note_box_style"},
    {"noteColorMode", "viz.note_color_mode"},
    {"patternScrollMode", "vis.pattern_scroll"},
    {"patternShowVolume", "vis.pattern_volume"},
    {"patternPalette", "vis.pattern_palette"},
    {"patternSize", "vis.pattern_size_f"},
    {"patternColumns", "vis.pattern_columns"},
    {"patternSmoothScroll", "vis.pattern_smooth"},
    {"patternPinnedRow", "vis.pattern_pinrow"},
    {"patternOpaqueBg", "vis.pattern_opaque_bg"},
    {"scopeColor", "vis.scope_color"},
    {"stereoMonoColor", "vis.stereo_mono_color"},
    {"stereoLeftColor", "vis.stereo_left_color"},
    {"stereoRightColor", "vis.stereo_right_color"},
    {"stereoBicolor", "vis.stereo_bicolor"},
    {"spectrumPalette", "vis.spectrum_palette"},
    {"pianoMode", "vis.piano_mode"},
    {"pianoColorMode", "vis.piano_color"},
    {"pianoGlow", "vis.piano_glow"},
    {"pianoLighting", "vis.piano_light"},
    {"pianoVoiceNames", "vis.piano_voice_names"},
    {"pmRandom", "vis.pm_random"},
    {"pmBlend", "vis.pm_blend"},
    {"pmLockPreset", "vis.pm_lock"},
    {"pmBlendTime", "vis.pm_blend_time"},
    {"pmPresetDuration", "vis.pm_duration"},
    {"pmQuality", "vis.pm_quality"},
    {"pmMeshX", "vis.pm_mesh_x"},
    {"pmMeshY", "vis.pm_mesh_y"},
    {"pmBeatSensitivity", "vis.pm_beat_sens"},
    {"pmHardcut", "vis.pm_hardcut"},
    {"pmHardcutTime", "vis.pm_hardcut_time"},
    {"pmHardcutSensitivity", "vis.pm_hardcut_sens"},
    {"pmAspectCorrection", "vis.pm_aspect"},
    {"pmPermissive", "vis.pm_permissive"},
    {"pmTransition", "vis.pm_transition"},
    {"queuePrefetchAll", "playback.queue_prefetch_all"},
    {"cdRipDeclick", engineSetting(EngineSetting::cdRipDeclick).key},
    {"silenceSkip", "playback.silence_skip"},
    {"silenceSkipSecs", "playback.silence_skip_secs"},
    {"minSubsongSecs", "playback.min_subsong_secs"},
    {"crossfadeSecs", "playback.crossfade_secs"},
    {"defaultTrackLength", "playback.default_track_length_secs"},
    {"forceLoopMode", "playback.force_loop_mode"},
    {"loopCount", "playback.loop_count"},
    {"forceFadeout", "playback.force_fadeout"},
    {"fadeoutSecs", "playback.fadeout_secs"},
};

// The decoder choices of the Engines section; the engines' own options follow their
// description.
constexpr RowSettingKey kDecoderRows[] = {
    {"midiSynth", UserSettings::midiSynthKey},
    {"amigaTrackerPlugin", UserSettings::amigaTrackerPluginKey},
    {"nsfPlugin", UserSettings::nsfPluginKey},
    {"gbsPlugin", UserSettings::gbsPluginKey},
    {"sndhPlugin", UserSettings::sndhPluginKey},
};

// Fills the array in a fixed order: page rows, engine rows, decoder rows. With 62 page rows and 5
// decoder rows, a count of 162 leaves 95 places for engine rows. One row too many writes past the
// array, which a constant expression may not do, so that fails to compile as well.
constexpr std::array<RowSettingKey, kRowSettingKeyCount> allRows() {
  std::array<RowSettingKey, kRowSettingKeyCount> out{};
  size_t n = 0;
  for (const RowSettingKey& r : kPageRows) out[n++] = r;
  // An engine setting gets its row from its description alone. Those of the group "playback" are
  // passed over, because a second row with the same id would never be reached by the search.
  for (const EngineSettingInfo& e : kEngineSettings)
    if (std::string_view(e.group) != "playback") out[n++] = {e.name, e.key};  // a page row above
  for (const RowSettingKey& r : kDecoderRows) out[n++] = r;
  // Reached only when too few rows were filled in. A throw cannot be evaluated while compiling, so
  // this is a build error and not a run-time exception; without it the tail would hold null row
  // ids, which strcmp() must not be given.
  if (n != out.size()) throw "the row count changed";
  return out;
}

// Being constexpr, this forces allRows() to run in the compiler, which is what turns its count
// check into a build error.
constexpr std::array<RowSettingKey, kRowSettingKeyCount> kAllRows = allRows();

}  // namespace

// The header's extern declaration gives this copy external linkage. Its initialiser is a constant,
// so the table is filled before any code runs and other static initialisers can read it.
const std::array<RowSettingKey, kRowSettingKeyCount> kRowSettingKeys = kAllRows;

// Compares the text and not the pointers, so the id may come from another literal. Case matters,
// and the first match wins. A null id, as in a RowSpec without a marker, gives none.
std::optional<QString> settingKeyForRow(const char* rowId) {
  if (!rowId) return std::nullopt;
  for (const RowSettingKey& r : kRowSettingKeys)
    if (std::strcmp(r.rowId, rowId) == 0) return QString::fromLatin1(r.key);
  return std::nullopt;
}
