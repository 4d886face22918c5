#include "playback/engine_params.h"

#include <QStringList>

#include "persistence/user_settings.h"
#include "playback/player_engine.h"

namespace {

struct Push {
  PlayerEngine& e;

  void operator()(const char* engine, const char* param, double value) {
    e.setEngineParam(QLatin1String(engine), QLatin1String(param), value);
  }
  void operator()(const char* engine, const QByteArray& param, bool value) {
    e.setEngineParam(QLatin1String(engine), QString::fromLatin1(param), value ? 1.0 : 0.0);
  }
  void plugin(const QStringList& exts, const std::optional<QString>& name) {
    for (const QString& ext : exts) e.setPreferredPlugin(ext, name);
  }
};

double yes(bool b) { return b ? 1.0 : 0.0; }

}  // namespace

void applyPlaybackLibraryPrefs(PlayerEngine& engine, const UserSettings& s) {
  Push p{engine};

  engine.setCrossfadeSeconds(s.crossfadeSeconds());
  engine.vizSetMaxFps(int(s.vizMaxFps()));

  p.plugin({"nsf", "nsfe"}, s.nsfPlugin());
  p.plugin({"gbs"}, s.gbsPlugin());
  p.plugin({"sndh"}, s.sndhPlugin() == QLatin1String("psgplay") ? QStringLiteral("psgplay")
                                                                : QStringLiteral("sndh"));
  const QString synth = s.midiSynth();
  std::optional<QString> midi;
  if (synth == QLatin1String("soundfont"))
    midi = QStringLiteral("fluidlite");
  else if (synth == QLatin1String("mt32"))
    midi = QStringLiteral("mt32");
  p.plugin({"mid", "midi", "kar", "rmi"}, midi);

  p("mt32", "model", double(s.mt32Model()));
  p("mt32", "reverb", yes(s.mt32Reverb()));
  p("mt32", "gain", s.mt32Gain());
  p("openmpt", "interpolation", double(s.omptInterpolation()));
  p("openmpt", "stereo_sep", double(s.omptStereoSep()));
  p("openmpt", "master_volume", s.omptMasterVolume());
  p("openmpt", "amiga_filter", double(s.omptAmigaFilter()));
  p("xmp", "interpolation", double(s.xmpInterpolation()));
  p("xmp", "stereo_sep", double(s.xmpStereoSep()));
  p("xmp", "amplify", double(s.xmpAmplify()));
  p("xmp", "master_volume", double(s.xmpMasterVolume()));
  p("xmp", "dsp_lowpass", yes(s.xmpDspLowpass()));
  p("xmp", "amiga_mixer", yes(s.xmpAmigaMixer()));
  p("midi", "mt32_to_gm", yes(s.midiMt32ToGm()));
  p("gme", "silence_detection", yes(s.gmeSilenceDetection()));
  p("gme", "stereo_depth", s.gmeStereoDepth());
  p("gme", "eq_enabled", yes(s.gmeEqEnabled()));
  p("gme", "eq_bass", s.gmeEqBass());
  p("gme", "eq_treble", s.gmeEqTreble());
  p("gbsplay", "hp_filter", double(s.gbsHpFilter()));
  p("gsf", "interpolation", yes(s.gsfInterpolation()));
  p("gsf", "lowpass", yes(s.gsfLowpass()));
  p("gsf", "echo", yes(s.gsfEcho()));
  p("uade", "postfx", yes(s.uadePostfx()));
  p("uade", "pan_enabled", yes(s.uadePanEnabled()));
  p("uade", "pan_value", s.uadePanValue());
  p("uade", "headphones", yes(s.uadeHeadphones()));
  p("uade", "gain_enabled", yes(s.uadeGainEnabled()));
  p("uade", "gain_value", s.uadeGainValue());
  p("uade", "led", double(s.uadeLed()));
  p("uade", "filter_type", double(s.uadeFilterType()));
  p("quaven", "cd_rip_declick", yes(s.cdRipDeclick()));
  p("sid", "engine", double(s.sidEngine()));
  p("sid", "auto_filter", yes(s.sidAutoFilter()));
  p("sid", "filter", yes(s.sidFilter()));
  p("sid", "second_sid_addr", s.sidSecondOn() ? double(s.sidSecondAddr()) : 0.0);
  p("sid", "third_sid_addr", s.sidThirdOn() ? double(s.sidThirdAddr()) : 0.0);
  p("sid", "sampling", double(s.sidSampling()));
  p("sid", "clock", double(s.sidClock()));
  p("sid", "model", double(s.sidModel()));
  p("sid", "f6581_curve", s.sid6581Curve());
  p("sid", "f6581_range", s.sid6581Range());
  p("sid", "f8580_curve", s.sid8580Curve());
  p("nsfplay", "quality", double(s.nsfQuality()));
  p("nsfplay", "lpf", double(s.nsfLpf()));
  p("nsfplay", "hpf", double(s.nsfHpf()));
  p("nsfplay", "region", double(s.nsfRegion()));
  p("nsfplay", "irq", yes(s.nsfIrq()));
  const bool apu1[] = {s.nsfApu1Unmute(), s.nsfApu1PhaseRefresh(), s.nsfApu1NonlinearMixer(),
                       s.nsfApu1DutySwap(), s.nsfApu1NegateSweep()};
  for (int i = 0; i < 5; ++i) p("nsfplay", "apu1_" + QByteArray::number(i), apu1[i]);
  const bool apu2[] = {
      s.nsfApu2Enable4011(),    s.nsfApu2PeriodicNoise(),  s.nsfApu2Unmute(),
      s.nsfApu2DpcmAntiClick(), s.nsfApu2NonlinearMixer(), s.nsfApu2RandomizeNoise(),
      s.nsfApu2TriangleMute(),  s.nsfApu2RandomizeTri(),   s.nsfApu2DpcmReverse()};
  for (int i = 0; i < 9; ++i) p("nsfplay", "apu2_" + QByteArray::number(i), apu2[i]);
  const bool n163[] = {s.nsfN163Serial(), s.nsfN163PhaseReadOnly(), s.nsfN163LimitWavelength()};
  for (int i = 0; i < 3; ++i) p("nsfplay", "n163_" + QByteArray::number(i), n163[i]);
  p("nsfplay", "fds_lpf_hz", double(s.nsfFdsCutoff()));
  p("nsfplay", "fds_1", yes(s.nsfFds4085Reset()));
  p("nsfplay", "fds_2", yes(s.nsfFdsWriteProtect()));
  p("nsfplay", "mmc5_0", yes(s.nsfMmc5NonlinearMixer()));
  p("nsfplay", "mmc5_1", yes(s.nsfMmc5PhaseRefresh()));
  p("nsfplay", "vrc7_patch", double(s.nsfVrc7Patch()));
  p("nsfplay", "vrc7_opll", yes(s.nsfVrc7Opll()));
  p("highlyexp", "spu_main", yes(s.heSpuMain()));
  p("highlyexp", "spu_reverb", yes(s.heSpuReverb()));
  p("adplug", "surround", yes(s.adplugSurround()));
  p("vgm", "japanese_tags", yes(s.vgmJapaneseTags()));
  p("vgm", "ym2612_core", double(s.vgmYm2612Core()));
  p("vgm", "ymf262_core", double(s.vgmYmf262Core()));
  p("vgm", "ym3812_core", double(s.vgmYm3812Core()));
  p("vgm", "qsound_core", double(s.vgmQsoundCore()));
  p("vgm", "rf5c68_core", double(s.vgmRf5c68Core()));
  p("vgm", "gb_core", double(s.vgmGbCore()));
  p("vgm", "ym2413_core", double(s.vgmYm2413Core()));
  p("vgm", "ym2151_core", double(s.vgmYm2151Core()));
  p("vgm", "ay8910_core", double(s.vgmAy8910Core()));
  p("vgm", "nes_core", double(s.vgmNesCore()));
  p("vgm", "sn76496_core", double(s.vgmSn76496Core()));
  p("vgm", "saa1099_core", double(s.vgmSaa1099Core()));
  p("vgm", "c6280_core", double(s.vgmC6280Core()));
  p("midi", "gain", s.midiGain());
  p("midi", "polyphony", double(s.midiPolyphony()));
  p("midi", "reverb", yes(s.midiReverb()));
  p("midi", "chorus", yes(s.midiChorus()));
  p("midi", "interp", double(s.midiInterp()));

  p.plugin({"mod", "med", "mmd0", "mmd1", "mmd2", "mmd3", "okt", "digi"},
           s.amigaTrackerPlugin() == QLatin1String("uade") ? QStringLiteral("uade")
                                                           : QStringLiteral("libopenmpt"));
}
