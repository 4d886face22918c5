// The option pages of the console and sound-chip engines: libgme, gbsplay, libgsf, libvgm,
// libsidplayfp, AdPlug and nsfplay (NES, with its chips' groups).

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/engine_pages.h"
#include "settings/engine_row_formats.h"
#include "settings/expandable_rows.h"

using US = UserSettings;
using namespace rows;

namespace enginepages {

namespace {

bool gmeEqOn(const US& s) { return s.gmeEqEnabled(); }
bool secondSidOn(const US& s) { return s.sidSecondOn(); }
bool thirdSidOn(const US& s) { return s.sidThirdOn(); }
bool manual6581Range(const US& s) { return !s.sidAutoFilter(); }

ChoiceOption fixed(qint64 value, const char* text) {
  return ChoiceOption::named(value, QString::fromUtf8(text));
}

// A libvgm chip's core: "Default" first, then the cores by index; `noScope` marks the cores
// that give no per-channel oscilloscope.
RowSpec core(const char* label, const char* rowId, ChoiceBinding binding,
             std::initializer_list<std::pair<const char*, bool>> cores) {
  std::vector<ChoiceOption> options = {{qint64(0), L10N(settingsDefault)}};
  const QString noScope = QStringLiteral(" (") + l10n().settingsCoreNoScope() + QLatin1Char(')');
  qint64 i = 1;
  for (const auto& [name, scopeless] : cores)
    options.push_back(
        ChoiceOption::named(i++, QString::fromUtf8(name) + (scopeless ? noScope : QString())));
  return choice(rowId, RowText::same(label), binding, std::move(options),
                ChoiceStyle::DropDownWide);
}

}  // namespace

RowList gmeRows() {
  return {
      engineReset("gme"),
      toggle("gmeSilenceDetection", L10N(settingsSilenceDetection),
             L10N(settingsGmeSilenceSubtitle),
             flag<&US::gmeSilenceDetection, &US::setGmeSilenceDetection>()),
      slider("gmeStereoDepth", L10N(settingsStereoDepth),
             number<&US::gmeStereoDepth, &US::setGmeStereoDepth>(), 0, 1, 20,
             &engineformat::percentOfValue),
      toggle("gmeEqEnabled", L10N(settingsEqualizer), L10N(settingsGmeEqSubtitle),
             flag<&US::gmeEqEnabled, &US::setGmeEqEnabled>()),
      slider("gmeEqBass", L10N(settingsBass), number<&US::gmeEqBass, &US::setGmeEqBass>(), 0, 4.2,
             42, &engineformat::oneDecimal)
          .when(&gmeEqOn),
      slider("gmeEqTreble", L10N(settingsTreble), number<&US::gmeEqTreble, &US::setGmeEqTreble>(),
             -50, 5, 55, &engineformat::decibels)
          .when(&gmeEqOn),
      help(L10N(settingsAppliedLive)),
      gap(8),
  };
}

RowList gbsRows() {
  return {
      engineReset("gbs"),
      choice("gbsHpFilter", L10N(settingsGbsHpFilter),
             choice<&US::gbsHpFilter, &US::setGbsHpFilter>(),
             {{qint64(0), L10N(settingsOff)},
              {qint64(1), L10N(settingsGbsFilterDmg)},
              {qint64(2), L10N(settingsGbsFilterCgb)}},
             ChoiceStyle::DropDown),
      gap(8),
  };
}

RowList gsfRows() {
  return {
      engineReset("gsf"),
      toggle("gsfInterpolation", L10N(settingsInterpolation), {},
             flag<&US::gsfInterpolation, &US::setGsfInterpolation>()),
      toggle("gsfLowpass", L10N(settingsLowpassFilter), {},
             flag<&US::gsfLowpass, &US::setGsfLowpass>()),
      toggle("gsfEcho", L10N(settingsEcho), {}, flag<&US::gsfEcho, &US::setGsfEcho>()),
      gap(8),
  };
}

RowList vgmRows() {
  return {
      engineReset("vgm"),
      toggle("vgmJapaneseTags", L10N(settingsVgmJapaneseTags), L10N(settingsVgmJapaneseTagsHelp),
             flag<&US::vgmJapaneseTags, &US::setVgmJapaneseTags>()),
      core("YM2612 (Mega Drive)", "vgmYm2612Core",
           choice<&US::vgmYm2612Core, &US::setVgmYm2612Core>(),
           {{"GPGX (MAME)", false}, {"Nuked OPN2", false}, {"Gens", false}}),
      core("YMF262 (OPL3)", "vgmYmf262Core", choice<&US::vgmYmf262Core, &US::setVgmYmf262Core>(),
           {{"AdLibEmu", false}, {"MAME", false}, {"Nuked", false}}),
      core("YM3812 (OPL2)", "vgmYm3812Core", choice<&US::vgmYm3812Core, &US::setVgmYm3812Core>(),
           {{"AdLibEmu", false}, {"MAME", false}}),
      core("QSound (CPS)", "vgmQsoundCore", choice<&US::vgmQsoundCore, &US::setVgmQsoundCore>(),
           {{"Alternative", false}, {"MAME", true}}),
      core("RF5C68 (Mega CD)", "vgmRf5c68Core", choice<&US::vgmRf5c68Core, &US::setVgmRf5c68Core>(),
           {{"MAME", false}, {"Gens", false}}),
      core("GameBoy DMG", "vgmGbCore", choice<&US::vgmGbCore, &US::setVgmGbCore>(),
           {{"SameBoy", false}, {"MAME", false}}),
      core("YM2413 (OPLL)", "vgmYm2413Core", choice<&US::vgmYm2413Core, &US::setVgmYm2413Core>(),
           {{"EMU2413", false}, {"MAME", true}, {"Nuked OPLL", true}}),
      core("YM2151 (OPM)", "vgmYm2151Core", choice<&US::vgmYm2151Core, &US::setVgmYm2151Core>(),
           {{"MAME", false}, {"Nuked OPM", true}}),
      core("AY-3-8910 / YM2149", "vgmAy8910Core",
           choice<&US::vgmAy8910Core, &US::setVgmAy8910Core>(),
           {{"EMU2149", false}, {"MAME", true}}),
      core("NES APU (RP2A03)", "vgmNesCore", choice<&US::vgmNesCore, &US::setVgmNesCore>(),
           {{"NSFPlay", false}, {"MAME", true}}),
      core("SN76496 / SN76489", "vgmSn76496Core",
           choice<&US::vgmSn76496Core, &US::setVgmSn76496Core>(),
           {{"MAME", false}, {"Alternative", true}}),
      core("SAA1099", "vgmSaa1099Core", choice<&US::vgmSaa1099Core, &US::setVgmSaa1099Core>(),
           {{"Alternative", false}, {"MAME", true}}),
      core("HuC6280 (PC Engine)", "vgmC6280Core", choice<&US::vgmC6280Core, &US::setVgmC6280Core>(),
           {{"Ootake", false}, {"MAME", true}}),
      help(L10N(settingsAppliedNextTrack)),
      gap(8),
  };
}

RowList sidRows() {
  return {
      engineReset("sid"),
      choice("sidEngine", L10N(settingsSidEmulation), choice<&US::sidEngine, &US::setSidEngine>(),
             {{qint64(0), L10N(settingsSidResidfp)}, {qint64(1), L10N(settingsSidLite)}},
             ChoiceStyle::DropDown),
      choice("sidSampling", L10N(settingsSidSampling),
             choice<&US::sidSampling, &US::setSidSampling>(),
             {{qint64(0), L10N(settingsSidSamplingInterp)},
              {qint64(1), L10N(settingsSidSamplingResample)}},
             ChoiceStyle::DropDown),
      choice("sidClock", L10N(settingsSidClock), choice<&US::sidClock, &US::setSidClock>(),
             {{qint64(0), L10N(settingsAuto)}, fixed(1, "PAL"), fixed(2, "NTSC")},
             ChoiceStyle::DropDown),
      choice("sidModel", L10N(settingsSidModel), choice<&US::sidModel, &US::setSidModel>(),
             {{qint64(0), L10N(settingsAuto)}, fixed(1, "6581"), fixed(2, "8580")},
             ChoiceStyle::DropDown),
      toggle("sidFilter", L10N(settingsSidFilter), {}, flag<&US::sidFilter, &US::setSidFilter>()),
      toggle("sidSecondOn", L10N(settingsSidForceSecond), L10N(settingsSidSecondSubtitle),
             flag<&US::sidSecondOn, &US::setSidSecondOn>()),
      choice("sidSecondAddr", L10N(settingsSidSecondAddr),
             choice<&US::sidSecondAddr, &US::setSidSecondAddr>(),
             {fixed(54304, "0xD420"), fixed(54528, "0xD500"), fixed(56832, "0xDE00"),
              fixed(57088, "0xDF00")},
             ChoiceStyle::DropDown)
          .when(&secondSidOn),
      toggle("sidThirdOn", L10N(settingsSidForceThird), {},
             flag<&US::sidThirdOn, &US::setSidThirdOn>()),
      choice("sidThirdAddr", L10N(settingsSidThirdAddr),
             choice<&US::sidThirdAddr, &US::setSidThirdAddr>(),
             {fixed(54336, "0xD440"), fixed(54560, "0xD520"), fixed(56864, "0xDE20"),
              fixed(57120, "0xDF20")},
             ChoiceStyle::DropDown)
          .when(&thirdSidOn),
      toggle("sidAutoFilter", L10N(settingsSidAutoFilter), L10N(settingsSidAutoFilterSubtitle),
             flag<&US::sidAutoFilter, &US::setSidAutoFilter>()),
      slider("sid6581Range", L10N(settingsSid6581Range),
             number<&US::sid6581Range, &US::setSid6581Range>(), 0, 1, 0, &engineformat::twoDecimals)
          .when(&manual6581Range),
      // Stops at 0.85 although the key allows up to 1.
      slider("sid6581Curve", L10N(settingsSid6581Curve),
             number<&US::sid6581Curve, &US::setSid6581Curve>(), 0, 0.85, 0,
             &engineformat::twoDecimals),
      slider("sid8580Curve", L10N(settingsSid8580Curve),
             number<&US::sid8580Curve, &US::setSid8580Curve>(), 0, 1, 0,
             &engineformat::twoDecimals),
      help(L10N(settingsSidNote)),
      gap(8),
  };
}

RowList adplugRows() {
  return {
      engineReset("adplug"),
      choice("adplugSurround", L10N(settingsAudioOutput),
             choice<&US::adplugSurround, &US::setAdplugSurround>(),
             {{false, L10N(settingsStereo)}, {true, L10N(settingsSurround)}}),
      help(L10N(settingsAdplugNote)),
      gap(8),
  };
}

std::vector<std::pair<RowText, RowList>> nsfChipGroups() {
  static const char* const kVrc7Patches[10] = {
      "VRC7 (default)", "VRC7 (RW)",  "VRC7 (FT36)", "VRC7 (FT35)", "VRC7 (MO)",
      "VRC7 (KT2)",     "VRC7 (KT1)", "YM2413",      "YMF281B",     "YMF281B (alt.)"};
  std::vector<ChoiceOption> patches;
  for (qint64 i = 0; i < 10; ++i) patches.push_back(fixed(i, kVrc7Patches[i]));
  return {
      {L10N(settingsNsfApu1Title),
       {toggle("nsfApu1Unmute", L10N(settingsNsfUnmuteOnReset), {},
               flag<&US::nsfApu1Unmute, &US::setNsfApu1Unmute>()),
        toggle("nsfApu1PhaseRefresh", L10N(settingsNsfPhaseRefresh),
               L10N(settingsNsfPhaseRefreshSubtitle),
               flag<&US::nsfApu1PhaseRefresh, &US::setNsfApu1PhaseRefresh>()),
        toggle("nsfApu1NonlinearMixer", L10N(settingsNsfNonlinearMixer),
               L10N(settingsNsfApu1NonlinearSubtitle),
               flag<&US::nsfApu1NonlinearMixer, &US::setNsfApu1NonlinearMixer>()),
        toggle("nsfApu1DutySwap", L10N(settingsNsfDutySwap), L10N(settingsNsfDutySwapSubtitle),
               flag<&US::nsfApu1DutySwap, &US::setNsfApu1DutySwap>()),
        toggle("nsfApu1NegateSweep", L10N(settingsNsfNegateSweep), {},
               flag<&US::nsfApu1NegateSweep, &US::setNsfApu1NegateSweep>())}},
      {L10N(settingsNsfApu2Title),
       {toggle("nsfApu2Enable4011", L10N(settingsNsfEnable4011),
               L10N(settingsNsfEnable4011Subtitle),
               flag<&US::nsfApu2Enable4011, &US::setNsfApu2Enable4011>()),
        toggle("nsfApu2PeriodicNoise", L10N(settingsNsfPeriodicNoise),
               L10N(settingsNsfPeriodicNoiseSubtitle),
               flag<&US::nsfApu2PeriodicNoise, &US::setNsfApu2PeriodicNoise>()),
        toggle("nsfApu2Unmute", L10N(settingsNsfUnmuteOnReset), {},
               flag<&US::nsfApu2Unmute, &US::setNsfApu2Unmute>()),
        toggle("nsfApu2DpcmAntiClick", L10N(settingsNsfDpcmAntiClick), {},
               flag<&US::nsfApu2DpcmAntiClick, &US::setNsfApu2DpcmAntiClick>()),
        toggle("nsfApu2NonlinearMixer", L10N(settingsNsfNonlinearMixer), {},
               flag<&US::nsfApu2NonlinearMixer, &US::setNsfApu2NonlinearMixer>()),
        toggle("nsfApu2RandomizeNoise", L10N(settingsNsfRandomizeNoise), {},
               flag<&US::nsfApu2RandomizeNoise, &US::setNsfApu2RandomizeNoise>()),
        toggle("nsfApu2TriangleMute", L10N(settingsNsfTriangleMute),
               L10N(settingsNsfTriangleMuteSubtitle),
               flag<&US::nsfApu2TriangleMute, &US::setNsfApu2TriangleMute>()),
        toggle("nsfApu2RandomizeTri", L10N(settingsNsfRandomizeTri), {},
               flag<&US::nsfApu2RandomizeTri, &US::setNsfApu2RandomizeTri>()),
        toggle("nsfApu2DpcmReverse", L10N(settingsNsfDpcmReverse), {},
               flag<&US::nsfApu2DpcmReverse, &US::setNsfApu2DpcmReverse>())}},
      {RowText::same("Namco 163"),
       {toggle("nsfN163Serial", L10N(settingsNsfN163Serial), L10N(settingsNsfN163SerialSubtitle),
               flag<&US::nsfN163Serial, &US::setNsfN163Serial>()),
        toggle("nsfN163PhaseReadOnly", L10N(settingsNsfN163PhaseReadOnly), {},
               flag<&US::nsfN163PhaseReadOnly, &US::setNsfN163PhaseReadOnly>()),
        toggle("nsfN163LimitWavelength", L10N(settingsNsfN163LimitWavelength), {},
               flag<&US::nsfN163LimitWavelength, &US::setNsfN163LimitWavelength>())}},
      {RowText::same("FDS"),
       {slider("nsfFdsCutoff", L10N(settingsNsfFdsCutoff),
               number<&US::nsfFdsCutoff, &US::setNsfFdsCutoff>(), 0, 4000, 40,
               &engineformat::hertz),
        toggle("nsfFds4085Reset", L10N(settingsNsfFds4085Reset), {},
               flag<&US::nsfFds4085Reset, &US::setNsfFds4085Reset>()),
        toggle("nsfFdsWriteProtect", L10N(settingsNsfFdsWriteProtect), {},
               flag<&US::nsfFdsWriteProtect, &US::setNsfFdsWriteProtect>())}},
      {RowText::same("MMC5"),
       {toggle("nsfMmc5NonlinearMixer", L10N(settingsNsfNonlinearMixer), {},
               flag<&US::nsfMmc5NonlinearMixer, &US::setNsfMmc5NonlinearMixer>()),
        toggle("nsfMmc5PhaseRefresh", L10N(settingsNsfPhaseRefresh), {},
               flag<&US::nsfMmc5PhaseRefresh, &US::setNsfMmc5PhaseRefresh>())}},
      {RowText::same("VRC7"),
       {choice("nsfVrc7Patch", L10N(settingsNsfVrc7Patch),
               choice<&US::nsfVrc7Patch, &US::setNsfVrc7Patch>(), patches,
               ChoiceStyle::DropDownWide),
        toggle("nsfVrc7Opll", L10N(settingsNsfVrc7Opll), L10N(settingsNsfVrc7OpllSubtitle),
               flag<&US::nsfVrc7Opll, &US::setNsfVrc7Opll>())}},
  };
}

RowList nsfRows() {
  RowList r = {
      engineReset("nsfplay"),
      slider("nsfQuality", L10N(settingsNsfQuality), number<&US::nsfQuality, &US::setNsfQuality>(),
             0, 40, 40, &engineformat::whole),
      slider("nsfLpf", L10N(settingsLowpassFilter), number<&US::nsfLpf, &US::setNsfLpf>(), 0, 400,
             40, &engineformat::whole),
      slider("nsfHpf", L10N(settingsHighpassFilter), number<&US::nsfHpf, &US::setNsfHpf>(), 0, 256,
             32, &engineformat::whole),
      choice("nsfRegion", L10N(settingsRegion), choice<&US::nsfRegion, &US::setNsfRegion>(),
             {{qint64(0), L10N(settingsAuto)},
              fixed(1, "NTSC"),
              fixed(2, "PAL"),
              fixed(3, "Dendy"),
              {qint64(4), L10N(settingsNsfRegionNtscForced)},
              {qint64(5), L10N(settingsNsfRegionPalForced)},
              {qint64(6), L10N(settingsNsfRegionDendyForced)}},
             ChoiceStyle::DropDown),
      toggle("nsfIrq", L10N(settingsNsfForceIrq), {}, flag<&US::nsfIrq, &US::setNsfIrq>()),
  };
  for (auto& [title, rows] : nsfChipGroups()) r.push_back(ExpandableRows::spec(title, rows));
  r.push_back(gap(8));
  return r;
}

}  // namespace enginepages
