// The option pages of the console and sound-chip engines: libgme, gbsplay, libgsf, libvgm,
// libsidplayfp, AdPlug and nsfplay (NES, with its chips' groups).

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/engine_option_rows.h"
#include "settings/engine_pages.h"
#include "settings/engine_row_formats.h"
#include "settings/expandable_rows.h"

using US = UserSettings;
using namespace rows;

namespace enginepages {

using E = EngineSetting;

namespace {

// This and the next three are conditions for when(): a row shows while its condition holds for the
// current settings.
bool gmeEqOn(const US& s) { return s.gmeEqEnabled(); }
bool secondSidOn(const US& s) { return s.sidSecondOn(); }
bool thirdSidOn(const US& s) { return s.sidThirdOn(); }
// Inverted on purpose: the range can be set by hand only while the automatic filter is off.
bool manual6581Range(const US& s) { return !s.sidAutoFilter(); }

// An option whose text is the same in every language, such as a chip number or an address. The
// value is a qint64, like that of the translated options it is mixed with.
ChoiceOption fixed(qint64 value, const char* text) {
  return ChoiceOption::named(value, QString::fromUtf8(text));
}

// A libvgm chip's core: "Default" first, then the cores by index; `noScope` marks the cores
// that give no per-channel oscilloscope.
RowSpec core(EngineSetting chip, std::initializer_list<std::pair<const char*, bool>> cores) {
  // Value 0 is taken by "Default", whatever core that means for the chip.
  std::vector<ChoiceOption> options = {{qint64(0), L10N(settingsDefault)}};
  const QString noScope = QStringLiteral(" (") + l10n().settingsCoreNoScope() + QLatin1Char(')');
  // A core's place in the list is the value that gets stored: for the YM2612, GPGX is 1, Nuked
  // OPN2 is 2 and Gens is 3. Reordering the list or inserting a core in the middle would make
  // stored choices point at another core.
  qint64 i = 1;
  for (const auto& [name, scopeless] : cores)
    options.push_back(
        ChoiceOption::named(i++, QString::fromUtf8(name) + (scopeless ? noScope : QString())));
  return choice(chip, std::move(options), ChoiceStyle::DropDownWide);
}

}  // namespace

// The bass and treble sliders show only while the equaliser is on. Stereo depth is stored as a
// fraction, so 0.7 reads as 70%.
RowList gmeRows(const SettingsContext&) {
  return {
      engineReset("gme"),
      toggle(E::gmeSilenceDetection, L10N(settingsGmeSilenceSubtitle)),
      slider(E::gmeStereoDepth, &engineformat::percentOfValue),
      toggle(E::gmeEqEnabled, L10N(settingsGmeEqSubtitle)),
      slider(E::gmeEqBass, &engineformat::oneDecimal)
          .when(&gmeEqOn),
      slider(E::gmeEqTreble, &engineformat::decibels)
          .when(&gmeEqOn),
      help(L10N(settingsAppliedLive)),
      gap(8),
  };
}

// The stored value is the filter's number, with 0 for off, so the order on screen may change but
// the numbers may not.
RowList gbsRows(const SettingsContext&) {
  return {
      engineReset("gbs"),
      choice(E::gbsHpFilter, {{qint64(0), L10N(settingsOff)},
              {qint64(1), L10N(settingsGbsFilterDmg)},
              {qint64(2), L10N(settingsGbsFilterCgb)}}, ChoiceStyle::DropDown),
      gap(8),
  };
}

RowList gsfRows(const SettingsContext&) {
  return {
      engineReset("gsf"),
      toggle(E::gsfInterpolation),
      toggle(E::gsfLowpass),
      toggle(E::gsfEcho),
      gap(8),
  };
}

// Core numbers count separately for each chip: MAME is 2 for the YMF262 but 1 for the RF5C68. The
// flag also belongs to the pair of chip and core, so MAME carries the "no scope" suffix for the
// QSound and not for the YMF262.
RowList vgmRows(const SettingsContext&) {
  return {
      engineReset("vgm"),
      toggle(E::vgmJapaneseTags, L10N(settingsVgmJapaneseTagsHelp)),
      core(E::vgmYm2612Core, {{"GPGX (MAME)", false}, {"Nuked OPN2", false}, {"Gens", false}}),
      core(E::vgmYmf262Core, {{"AdLibEmu", false}, {"MAME", false}, {"Nuked", false}}),
      core(E::vgmYm3812Core, {{"AdLibEmu", false}, {"MAME", false}}),
      core(E::vgmQsoundCore, {{"Alternative", false}, {"MAME", true}}),
      core(E::vgmRf5c68Core, {{"MAME", false}, {"Gens", false}}),
      core(E::vgmGbCore, {{"SameBoy", false}, {"MAME", false}}),
      core(E::vgmYm2413Core, {{"EMU2413", false}, {"MAME", true}, {"Nuked OPLL", true}}),
      core(E::vgmYm2151Core, {{"MAME", false}, {"Nuked OPM", true}}),
      core(E::vgmAy8910Core, {{"EMU2149", false}, {"MAME", true}}),
      core(E::vgmNesCore, {{"NSFPlay", false}, {"MAME", true}}),
      core(E::vgmSn76496Core, {{"MAME", false}, {"Alternative", true}}),
      core(E::vgmSaa1099Core, {{"Alternative", false}, {"MAME", true}}),
      core(E::vgmC6280Core, {{"Ootake", false}, {"MAME", true}}),
      help(L10N(settingsAppliedNextTrack)),
      gap(8),
  };
}

// The extra chips' addresses are stored as plain integers and shown in hexadecimal, so number and
// text must be changed together: 54304 is 0xD420. Each address offered for the third chip lies
// 0x20 above one offered for the second (0xD420 and 0xD440, 0xD500 and 0xD520), so the two lists
// have no address in common. An address row shows only while its chip is on.
RowList sidRows(const SettingsContext&) {
  return {
      engineReset("sid"),
      choice(E::sidEngine, {{qint64(0), L10N(settingsSidResidfp)}, {qint64(1), L10N(settingsSidLite)}}, ChoiceStyle::DropDown),
      choice(E::sidSampling, {{qint64(0), L10N(settingsSidSamplingInterp)},
              {qint64(1), L10N(settingsSidSamplingResample)}}, ChoiceStyle::DropDown),
      choice(E::sidClock, {{qint64(0), L10N(settingsAuto)}, fixed(1, "PAL"), fixed(2, "NTSC")}, ChoiceStyle::DropDown),
      choice(E::sidModel, {{qint64(0), L10N(settingsAuto)}, fixed(1, "6581"), fixed(2, "8580")}, ChoiceStyle::DropDown),
      toggle(E::sidFilter),
      toggle(E::sidSecondOn, L10N(settingsSidSecondSubtitle)),
      choice(E::sidSecondAddr, {fixed(54304, "0xD420"), fixed(54528, "0xD500"), fixed(56832, "0xDE00"),
              fixed(57088, "0xDF00")}, ChoiceStyle::DropDown)
          .when(&secondSidOn),
      toggle(E::sidThirdOn),
      choice(E::sidThirdAddr, {fixed(54336, "0xD440"), fixed(54560, "0xD520"), fixed(56864, "0xDE20"),
              fixed(57120, "0xDF20")}, ChoiceStyle::DropDown)
          .when(&thirdSidOn),
      toggle(E::sidAutoFilter, L10N(settingsSidAutoFilterSubtitle)),
      slider(E::sid6581Range, &engineformat::twoDecimals)
          .when(&manual6581Range),
      // Stops at 0.85 although the key allows up to 1.
      slider(E::sid6581Curve, &engineformat::twoDecimals),
      slider(E::sid8580Curve, &engineformat::twoDecimals),
      help(L10N(settingsSidNote)),
      gap(8),
  };
}

// The two values are bools and not numbers, because the option is an on/off setting shown as a
// choice. No style is given, so it takes the default, segmented buttons.
RowList adplugRows(const SettingsContext&) {
  return {
      engineReset("adplug"),
      choice(E::adplugSurround, {{false, L10N(settingsStereo)}, {true, L10N(settingsSurround)}}),
      help(L10N(settingsAdplugNote)),
      gap(8),
  };
}

// Returns the chip options as titled groups, without deciding how they are shown; nsfRows wraps
// each one in an expandable row. The result is built anew at each call, so the caller owns it.
std::vector<std::pair<RowText, RowList>> nsfChipGroups() {
  static const char* const kVrc7Patches[10] = {
      "VRC7 (default)", "VRC7 (RW)",  "VRC7 (FT36)", "VRC7 (FT35)", "VRC7 (MO)",
      "VRC7 (KT2)",     "VRC7 (KT1)", "YM2413",      "YMF281B",     "YMF281B (alt.)"};
  std::vector<ChoiceOption> patches;
  // The index in the table is the value stored, so "VRC7 (default)" is 0 and "YM2413" is 7. The
  // names must keep their order, and the loop's limit must follow the size of the array.
  for (qint64 i = 0; i < 10; ++i) patches.push_back(fixed(i, kVrc7Patches[i]));
  return {
      {L10N(settingsNsfApu1Title),
       {toggle(E::nsfApu1Unmute),
        toggle(E::nsfApu1PhaseRefresh, L10N(settingsNsfPhaseRefreshSubtitle)),
        toggle(E::nsfApu1NonlinearMixer, L10N(settingsNsfApu1NonlinearSubtitle)),
        toggle(E::nsfApu1DutySwap, L10N(settingsNsfDutySwapSubtitle)),
        toggle(E::nsfApu1NegateSweep)}},
      {L10N(settingsNsfApu2Title),
       {toggle(E::nsfApu2Enable4011, L10N(settingsNsfEnable4011Subtitle)),
        toggle(E::nsfApu2PeriodicNoise, L10N(settingsNsfPeriodicNoiseSubtitle)),
        toggle(E::nsfApu2Unmute),
        toggle(E::nsfApu2DpcmAntiClick),
        toggle(E::nsfApu2NonlinearMixer),
        toggle(E::nsfApu2RandomizeNoise),
        toggle(E::nsfApu2TriangleMute, L10N(settingsNsfTriangleMuteSubtitle)),
        toggle(E::nsfApu2RandomizeTri),
        toggle(E::nsfApu2DpcmReverse)}},
      {RowText::same("Namco 163"),
       {toggle(E::nsfN163Serial, L10N(settingsNsfN163SerialSubtitle)),
        toggle(E::nsfN163PhaseReadOnly),
        toggle(E::nsfN163LimitWavelength)}},
      {RowText::same("FDS"),
       {slider(E::nsfFdsCutoff, &engineformat::hertz),
        toggle(E::nsfFds4085Reset),
        toggle(E::nsfFdsWriteProtect)}},
      {RowText::same("MMC5"),
       {toggle(E::nsfMmc5NonlinearMixer),
        toggle(E::nsfMmc5PhaseRefresh)}},
      {RowText::same("VRC7"),
       {choice(E::nsfVrc7Patch, patches, ChoiceStyle::DropDownWide),
        toggle(E::nsfVrc7Opll, L10N(settingsNsfVrc7OpllSubtitle))}},
  };
}

// Puts the options common to the whole engine first, then the chip groups. The region's values run
// from 0 to 6, and the three forced ones are separate values, not a flag added to 1, 2 or 3.
RowList nsfRows(const SettingsContext&) {
  RowList r = {
      engineReset("nsfplay"),
      slider(E::nsfQuality, &engineformat::whole),
      slider(E::nsfLpf, &engineformat::whole),
      slider(E::nsfHpf, &engineformat::whole),
      choice(E::nsfRegion, {{qint64(0), L10N(settingsAuto)},
              fixed(1, "NTSC"),
              fixed(2, "PAL"),
              fixed(3, "Dendy"),
              {qint64(4), L10N(settingsNsfRegionNtscForced)},
              {qint64(5), L10N(settingsNsfRegionPalForced)},
              {qint64(6), L10N(settingsNsfRegionDendyForced)}}, ChoiceStyle::DropDown),
      toggle(E::nsfIrq),
  };
  // The temporary vector lives until the loop ends, so binding by reference is fine. Inside the
  // loop, the name rows means the group's list and hides the namespace. It adds six entries, from
  // the first APU group to the VRC7.
  for (auto& [title, rows] : nsfChipGroups()) r.push_back(ExpandableRows::spec(title, rows));
  r.push_back(gap(8));
  return r;
}

}  // namespace enginepages
