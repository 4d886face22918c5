#include "playback/engine_params.h"

#include <QStringList>

#include "playback/player_engine.h"
#include "playback/player_settings.h"

namespace {

struct Push {
  PlayerEngine& e;
  const PlayerSettings& s;

  void yes(const char* engine, const char* param, const char* key, bool def) {
    e.setEngineParam(QLatin1String(engine), QLatin1String(param),
                     s.boolValue(QLatin1String(key), def) ? 1.0 : 0.0);
  }
  void integer(const char* engine, const char* param, const char* key, qint64 def) {
    e.setEngineParam(QLatin1String(engine), QLatin1String(param),
                     double(s.intValue(QLatin1String(key), def)));
  }
  void integer(const char* engine, const char* param, const char* key, qint64 def, qint64 lo,
               qint64 hi) {
    e.setEngineParam(QLatin1String(engine), QLatin1String(param),
                     double(s.clampedInt(QLatin1String(key), def, lo, hi)));
  }
  void decimal(const char* engine, const char* param, const char* key, double def) {
    e.setEngineParam(QLatin1String(engine), QLatin1String(param),
                     s.doubleValue(QLatin1String(key), def));
  }
  void decimal(const char* engine, const char* param, const char* key, double def, double lo,
               double hi) {
    e.setEngineParam(QLatin1String(engine), QLatin1String(param),
                     s.clampedDouble(QLatin1String(key), def, lo, hi));
  }
  void plugin(const QStringList& exts, const std::optional<QString>& name) {
    for (const QString& ext : exts) e.setPreferredPlugin(ext, name);
  }
};

}  // namespace

void applyPlaybackLibraryPrefs(PlayerEngine& engine, const PlayerSettings& s) {
  Push p{engine, s};

  engine.setCrossfadeSeconds(s.doubleValue(QStringLiteral("playback.crossfade_secs"), 0.0));
  const qint64 fps = s.intValue(QStringLiteral("vis.max_fps"), 60);
  engine.vizSetMaxFps(fps == 0 || fps == 30 ? int(fps) : 60);

  p.plugin({"nsf", "nsfe"},
           s.stringValue(QStringLiteral("playback.nsf_plugin"), QStringLiteral("nsfplay")));
  p.plugin({"gbs"},
           s.stringValue(QStringLiteral("playback.gbs_plugin"), QStringLiteral("gbsplay")));
  p.plugin({"sndh"}, s.stringValue(QStringLiteral("playback.sndh_plugin"),
                                   QStringLiteral("psgplay")) == QLatin1String("psgplay")
                         ? QStringLiteral("psgplay")
                         : QStringLiteral("sndh"));
  const QString synth =
      s.stringValue(QStringLiteral("playback.midi_synth"), QStringLiteral("auto"));
  std::optional<QString> midi;
  if (synth == QLatin1String("soundfont"))
    midi = QStringLiteral("fluidlite");
  else if (synth == QLatin1String("mt32"))
    midi = QStringLiteral("mt32");
  p.plugin({"mid", "midi", "kar", "rmi"}, midi);

  p.integer("mt32", "model", "playback.mt32_model", 0);
  p.yes("mt32", "reverb", "playback.mt32_reverb", true);
  p.decimal("mt32", "gain", "playback.mt32_gain", 1.0);
  p.integer("openmpt", "interpolation", "openmpt.interpolation", 8);
  p.integer("openmpt", "stereo_sep", "openmpt.stereo_sep", 100);
  p.decimal("openmpt", "master_volume", "ompt_master_volume", 1.0);
  p.integer("openmpt", "amiga_filter", "ompt_amiga_filter", 0, 0, 2);
  p.integer("xmp", "interpolation", "xmp_interpolation", 2, 0, 2);
  p.integer("xmp", "stereo_sep", "xmp_stereo_sep", 70, 0, 100);
  p.integer("xmp", "amplify", "xmp_amplify", 1, 0, 3);
  p.integer("xmp", "master_volume", "xmp_master_volume", 100, 0, 200);
  p.yes("xmp", "dsp_lowpass", "xmp_dsp_lowpass", true);
  p.yes("xmp", "amiga_mixer", "xmp_amiga_mixer", false);
  p.yes("midi", "mt32_to_gm", "playback.midi_mt32_to_gm", true);
  p.yes("gme", "silence_detection", "gme_silence_detection", false);
  p.decimal("gme", "stereo_depth", "gme_stereo_depth", 0.7, 0.0, 1.0);
  p.yes("gme", "eq_enabled", "gme_eq_enabled", false);
  p.decimal("gme", "eq_bass", "gme_eq_bass", 2.3, 0.0, 4.2);
  p.decimal("gme", "eq_treble", "gme_eq_treble", -14.0, -50.0, 5.0);
  p.integer("gbsplay", "hp_filter", "gbsplay_hp_filter", 1, 0, 2);
  p.yes("gsf", "interpolation", "gsf_interpolation", true);
  p.yes("gsf", "lowpass", "gsf_lowpass", true);
  p.yes("gsf", "echo", "gsf_echo", false);
  p.yes("uade", "postfx", "uade_postfx", true);
  p.yes("uade", "pan_enabled", "uade_pan_enabled", true);
  p.decimal("uade", "pan_value", "uade_pan_value", 0.7, 0.0, 1.0);
  p.yes("uade", "headphones", "uade_headphones", false);
  p.yes("uade", "gain_enabled", "uade_gain_enabled", false);
  p.decimal("uade", "gain_value", "uade_gain_value", 0.5, 0.0, 1.0);
  // A yes/no stored by older builds reads as 1/0 through the integer read.
  p.integer("uade", "led", "uade_led", 0, 0, 2);
  p.integer("uade", "filter_type", "uade_filter_type", 0, 0, 2);
  p.yes("quaven", "cd_rip_declick", "playback.cd_rip_declick", true);
  p.integer("sid", "engine", "sid_engine", 0, 0, 1);
  p.yes("sid", "auto_filter", "sid_auto_filter", true);
  p.yes("sid", "filter", "sid_filter", true);
  engine.setEngineParam(QStringLiteral("sid"), QStringLiteral("second_sid_addr"),
                        s.boolValue(QStringLiteral("sid_second_on"), false)
                            ? double(s.intValue(QStringLiteral("sid_second_addr"), 54304))
                            : 0.0);
  engine.setEngineParam(QStringLiteral("sid"), QStringLiteral("third_sid_addr"),
                        s.boolValue(QStringLiteral("sid_third_on"), false)
                            ? double(s.intValue(QStringLiteral("sid_third_addr"), 54336))
                            : 0.0);
  p.integer("sid", "sampling", "sid_sampling", 0, 0, 1);
  p.integer("sid", "clock", "sid_clock", 0, 0, 2);
  p.integer("sid", "model", "sid_model", 0, 0, 2);
  p.decimal("sid", "f6581_curve", "sid_f6581_curve", 0.5, 0.0, 1.0);
  p.decimal("sid", "f6581_range", "sid_f6581_range", 0.5, 0.0, 1.0);
  p.decimal("sid", "f8580_curve", "sid_f8580_curve", 0.5, 0.0, 1.0);
  p.integer("nsfplay", "quality", "nsfplay_quality", 10, 0, 40);
  p.integer("nsfplay", "lpf", "nsfplay_lpf", 112, 0, 400);
  p.integer("nsfplay", "hpf", "nsfplay_hpf", 164, 0, 256);
  p.integer("nsfplay", "region", "nsfplay_region", 0, 0, 6);
  p.yes("nsfplay", "irq", "nsfplay_irq", false);
  static const bool apu1[] = {true, true, true, false, false};
  for (int i = 0; i < 5; ++i) {
    const QByteArray param = "apu1_" + QByteArray::number(i);
    p.yes("nsfplay", param.constData(), ("nsfplay_" + param).constData(), apu1[i]);
  }
  static const bool apu2[] = {true, true, true, false, true, true, true, true, false};
  for (int i = 0; i < 9; ++i) {
    const QByteArray param = "apu2_" + QByteArray::number(i);
    p.yes("nsfplay", param.constData(), ("nsfplay_" + param).constData(), apu2[i]);
  }
  static const bool n163[] = {true, false, false};
  for (int i = 0; i < 3; ++i) {
    const QByteArray param = "n163_" + QByteArray::number(i);
    p.yes("nsfplay", param.constData(), ("nsfplay_" + param).constData(), n163[i]);
  }
  p.integer("nsfplay", "fds_lpf_hz", "nsfplay_fds_lpf_hz", 2000, 0, 4000);
  p.yes("nsfplay", "fds_1", "nsfplay_fds_1", false);
  p.yes("nsfplay", "fds_2", "nsfplay_fds_2", false);
  p.yes("nsfplay", "mmc5_0", "nsfplay_mmc5_0", true);
  p.yes("nsfplay", "mmc5_1", "nsfplay_mmc5_1", true);
  p.integer("nsfplay", "vrc7_patch", "nsfplay_vrc7_patch", 0, 0, 9);
  p.yes("nsfplay", "vrc7_opll", "nsfplay_vrc7_opll", false);
  p.yes("highlyexp", "spu_main", "he_spu_main", true);
  p.yes("highlyexp", "spu_reverb", "he_spu_reverb", true);
  p.yes("adplug", "surround", "adplug_surround", true);
  p.yes("vgm", "japanese_tags", "vgm_japanese_tags", false);
  p.integer("vgm", "ym2612_core", "vgm_ym2612_core", 0, 0, 3);
  p.integer("vgm", "ymf262_core", "vgm_ymf262_core", 0, 0, 3);
  for (const char* core : {"ym3812_core", "qsound_core", "rf5c68_core", "gb_core"})
    p.integer("vgm", core, ("vgm_" + QByteArray(core)).constData(), 0, 0, 2);
  p.integer("vgm", "ym2413_core", "vgm_ym2413_core", 0, 0, 3);
  for (const char* core :
       {"ym2151_core", "ay8910_core", "nes_core", "sn76496_core", "saa1099_core", "c6280_core"})
    p.integer("vgm", core, ("vgm_" + QByteArray(core)).constData(), 0, 0, 2);
  engine.setEngineParam(QStringLiteral("midi"), QStringLiteral("gain"),
                        std::min(s.doubleValue(QStringLiteral("playback.midi_gain"), 0.5), 1.0));
  p.integer("midi", "polyphony", "playback.midi_polyphony", 128);
  p.yes("midi", "reverb", "playback.midi_reverb", true);
  p.yes("midi", "chorus", "playback.midi_chorus", true);
  p.integer("midi", "interp", "playback.midi_interp", 4);

  const QString amiga = s.stringValue(QStringLiteral("amiga_tracker_plugin"),
                                      QStringLiteral("openmpt")) == QLatin1String("uade")
                            ? QStringLiteral("uade")
                            : QStringLiteral("libopenmpt");
  p.plugin({"mod", "med", "mmd0", "mmd1", "mmd2", "mmd3", "okt", "digi"}, amiga);
}
