// The Engines page, the Default decoders page, the table of engine pages and the rows they
// share.

#include "settings/engine_pages.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/mt32_rom_manager.h"
#include "settings/setting_rows.h"
#include "settings/settings_icons.h"
#include "settings/settings_page.h"
#include "ui/dialogs.h"

using US = UserSettings;
using namespace rows;

namespace enginepages {

namespace {

// Turns a table entry into a page whose rows are made when the builder runs, not here. The lambda
// copies what it needs from the entry and shares ownership of the context, so the context lives as
// long as the page can still be built.
SettingsPageSpec specOf(const EnginePage& page, std::shared_ptr<const SettingsContext> context) {
  const auto rows = page.rows;
  const bool available = page.available;
  const bool mt32 = QLatin1String(page.id) == QLatin1String("mt32");
  return {QString::fromUtf8(page.title), [rows, available, mt32, context] {
            RowList r = rows(*context);
            // The note goes in front of everything, even the reset link that opens most row
            // tables, so that it is read before any option that has no effect here.
            if (!available)
              r.insert(r.begin(), unavailableNote(mt32 ? L10N(settingsMt32UnavailableNote)
                                                       : L10N(settingsEngineUnavailableNote)));
            return r;
          }};
}

// The Munt entry's second line is the engine's word on the ROM set, read at each refresh.
QString mt32Subtitle() {
  const QString status = Mt32RomManager::instance().status();
  // An empty status stands for no usable ROM set; any other text is placed in the "active"
  // sentence as it is.
  return status.isEmpty() ? l10n().settingsMt32RomsMissing()
                          : l10n().settingsMt32RomsActive(status);
}

// Makes the entry that opens an engine's page. The tile is created without a title; dynamicTitle
// supplies the engine's name, which needs no translation. The click handler keeps the id and looks
// the page up again through pageFor, so the page's spec is built at the click and not along with
// the list.
RowSpec engineTile(const EnginePage& page, const std::shared_ptr<const SettingsContext>& context) {
  const QString id = QString::fromLatin1(page.id);
  RowSpec r = tile(page.icon, {}, page.subtitle, [id, context](QWidget* row) {
    if (const auto spec = pageFor(id, context)) openSettingsPage(row, *spec);
  });
  r.dynamicTitle = [title = QString::fromUtf8(page.title)](const US&) { return title; };
  const RowText subtitle = page.subtitle;
  const bool mt32 = id == QLatin1String("mt32");
  const bool available = page.available;
  // The table gives the "mt32" entry an empty subtitle, so its text has to come from mt32Subtitle.
  // An engine that is not available gets a second line under its subtitle: "gsf" shows its
  // description, a line break, then the unavailable text.
  r.dynamicSubtitle = [subtitle, mt32, available](const US&) {
    QString text = mt32 ? mt32Subtitle() : subtitle.text();
    if (!available) text += QLatin1Char('\n') + l10n().settingsEngineUnavailable();
    return text;
  };
  return r;
}

// A small right-aligned link that resets one group of engine settings, without asking.
RowSpec resetLink(RowText text, const char* objectName, const QString& group) {
  // The builder runs later and captures objectName as a bare pointer, so the string must outlive
  // the row; the callers pass literals. The text and group are held by value.
  return custom([text, objectName, group](QWidget* parent) -> QWidget* {
    auto* holder = new QWidget(parent);
    auto* lay = new QHBoxLayout(holder);
    lay->setContentsMargins(0, 0, 8, 0);
    // The stretch before the button takes up the free width and pushes the link to the right edge.
    lay->addStretch();
    auto* b = new IconButton(SettingsIcon::Restore, QPalette::Link, 16, holder);
    b->setObjectName(QLatin1String(objectName));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setText(text.text());
    // With holder as the connection's context, the handler goes away with the row. The settings
    // object is fetched at the click and may be null, in which case nothing happens.
    QObject::connect(b, &QToolButton::clicked, holder, [group] {
      if (UserSettings* s = UserSettings::instance()) s->resetEngineSettings(group);
    });
    lay->addWidget(b);
    return holder;
  });
}

}  // namespace

// The table is built on the first call and never changes afterwards, so references and pointers to
// its entries stay valid; enginesPage relies on this when it sorts pointers. An id and its reset
// group may differ: "fluidlite" belongs to group "midi", "libsidplayfp" to "sid". The last value
// of an entry is its availability, which also decides how decodersPage marks its choices.
const std::vector<EnginePage>& all() {
  static const std::vector<EnginePage> pages = {
      {"libopenmpt", "libopenmpt", "openmpt", L10N(settingsEngineOpenmptSubtitle),
       SettingsIcon::Chip, &openmptRows, true},
      {"libxmp", "libxmp", "xmp", L10N(settingsEngineXmpSubtitle), SettingsIcon::Chip, &xmpRows,
       true},
      {"libgme", "libgme", "gme", L10N(settingsEngineGmeSubtitle), SettingsIcon::Chip, &gmeRows,
       true},
      {"nsfplay", "nsfplay", "nsfplay", L10N(settingsEngineNsfSubtitle), SettingsIcon::Chip,
       &nsfRows, false},
      {"gbsplay", "gbsplay", "gbs", L10N(settingsEngineGbsSubtitle), SettingsIcon::Chip, &gbsRows,
       false},
      {"fluidlite", "FluidLite", "midi", L10N(settingsEngineMidiSubtitle), SettingsIcon::MusicNote,
       &midiRows, true},
      {"mt32", "Munt (mt32emu)", "mt32", {}, SettingsIcon::MusicNote, &mt32Rows, false},
      {"gsf", "libgsf (VBA)", "gsf", L10N(settingsEngineGsfSubtitle), SettingsIcon::Chip, &gsfRows,
       false},
      {"uade", "UADE", "uade", L10N(settingsEngineUadeSubtitle), SettingsIcon::Chip, &uadeRows,
       false},
      {"libsidplayfp", "libsidplayfp", "sid", L10N(settingsEngineSidSubtitle), SettingsIcon::Chip,
       &sidRows, true},
      {"adplug", "AdPlug", "adplug", L10N(settingsEngineAdplugSubtitle), SettingsIcon::Chip,
       &adplugRows, true},
      {"highlyexp", "Highly Experimental", "he", L10N(settingsEngineHeSubtitle), SettingsIcon::Chip,
       &highlyExpRows, false},
      {"libvgm", "libvgm", "vgm", L10N(settingsEngineVgmSubtitle), SettingsIcon::Chip, &vgmRows,
       false},
  };
  return pages;
}

// Ids are compared exactly, case included: "uade" finds its page, "UADE" gives nullopt. Callers
// must test the result before they open it.
std::optional<SettingsPageSpec> pageFor(const QString& engineId,
                                        std::shared_ptr<const SettingsContext> context) {
  for (const EnginePage& p : all())
    if (engineId == QLatin1String(p.id)) return specOf(p, context);
  return std::nullopt;
}

// Both names are lowered first because a plain comparison puts capitals before small letters,
// which would place "UADE" ahead of "libgme". Names that differ only in case compare as equal.
int compareEngineNames(const QString& a, const QString& b) {
  return a.toLower().compare(b.toLower());
}

// The group must be the name under which the settings store knows these options, since it goes
// unchanged to resetEngineSettings.
RowSpec engineReset(const char* group) {
  return resetLink(L10N(settingsResetEngine), "engine-reset", QString::fromLatin1(group));
}

RowSpec unavailableNote(RowText text) {
  return custom([text](QWidget* parent) -> QWidget* {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("engine-unavailable"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(16, 4, 16, 8);
    row->setSpacing(10);
    row->addWidget(new IconView(SettingsIcon::Warning, QPalette::Link, 18, w), 0, Qt::AlignTop);
    // Stretch 1 hands the label all the width the icon leaves; the icon stays at the top, level
    // with the first line of a longer text.
    row->addWidget(rowwidgets::mutedLabel(text.text(), w), 1);
    return w;
  });
}

// Returns at once; the reset happens when the answer arrives. The continuation is bound to the
// application object and not to the row, so it still runs if the page has been closed by then. A
// null context gives a dialog without a parent window.
void confirmResetAllEngines(QWidget* context) {
  const AppLocalizations& t = l10n();
  Dialogs::confirm(context ? context->window() : nullptr, t.settingsResetEnginesTitle(),
                   t.settingsResetEnginesBody(), t.settingsReset(), t.playerCancel())
      .then(QCoreApplication::instance(), [](bool yes) {
        // The settings object is looked up after the answer, as it may have gone while the dialog
        // was open. Calling without a group resets every engine group.
        if (UserSettings* s = UserSettings::instance(); s && yes) s->resetEngineSettings();
      });
}

// The list starts with the reset and the decoders entry, then has one tile per engine. The context
// is only passed on to the tiles, which need it when they open a page.
SettingsPageSpec enginesPage(std::shared_ptr<const SettingsContext> context) {
  return {l10n().settingsEngines(), [context] {
            RowList r = {
                tile(
                    SettingsIcon::Restore, L10N(settingsResetDefaultsTitle),
                    L10N(settingsResetDefaultsSubtitle),
                    [](QWidget* row) { confirmResetAllEngines(row); }, false),
                divider(),
                tile(SettingsIcon::Tune, L10N(settingsDefaultDecoders),
                     L10N(settingsDefaultDecodersSubtitle),
                     [](QWidget* row) { openSettingsPage(row, decodersPage()); }),
                divider(),
            };
            // Sorts pointers, so the shared table keeps its own order and no entry is copied.
            std::vector<const EnginePage*> sorted;
            for (const EnginePage& p : all()) sorted.push_back(&p);
            // By title and not by id: the list begins AdPlug, FluidLite, gbsplay and ends with
            // UADE. Munt is placed under M although its id is "mt32". Equal names would keep the
            // table's order.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const EnginePage* a, const EnginePage* b) {
                               return compareEngineNames(QString::fromUtf8(a->title),
                                                         QString::fromUtf8(b->title)) < 0;
                             });
            for (const EnginePage* p : sorted) r.push_back(engineTile(*p, context));
            r.push_back(gap(8));
            return r;
          }};
}

namespace {

// Whether this system plays with the engine of that page; an engine without a page (the two
// SNDH players) is not here at all.
bool engineAvailable(const char* pageId) {
  for (const EnginePage& p : all())
    if (QLatin1String(p.id) == QLatin1String(pageId)) return p.available;
  // The ids "psgplay" and "atariaudio" end up here, so both SNDH choices are marked as lacking.
  return false;
}

// An option for a decoder, marked as lacking (with what plays instead) where this system
// has no such engine.
ChoiceOption decoder(ChoiceOption option, const char* pageId, const char* standIn = nullptr) {
  // An engine that is present leaves the option untouched, and standIn is then ignored.
  if (engineAvailable(pageId)) return option;
  return option.lacking(standIn ? QVariant(QString::fromLatin1(standIn)) : QVariant());
}

// The first text is the value stored in the settings, the second is what the user sees, the same
// in every language.
ChoiceOption named(const char* value, const char* text) {
  return ChoiceOption::named(QString::fromLatin1(value), QString::fromUtf8(text));
}

}  // namespace

// Each choice writes one setting that names a decoder. Options whose engine is not available stay
// in the list but are marked through decoder(), so the stored value always has an option to match
// if it is one of those listed. No context is needed, as no row here opens a file.
SettingsPageSpec decodersPage() {
  return {
      l10n().settingsDefaultDecoders(), [] {
        // Resets the "decoders" group alone; the options of the engines themselves keep their
        // values.
        RowSpec reset =
            resetLink(L10N(settingsResetChoices), "decoders-reset", QStringLiteral("decoders"));
        // Built ahead of the list but placed near its end. Both "auto" and "mt32" are tested
        // against the Munt page, so while that is not available both name "soundfont" as what
        // plays.
        RowSpec midi = choice(
            "midiSynth", RowText::same("MIDI"), choice<&US::midiSynth, &US::setMidiSynth>(),
            // "Automatic" names the MT-32 it would pick: without one it is the sound font.
            {decoder({QStringLiteral("auto"), L10N(settingsMidiSynthAuto)}, "mt32", "soundfont"),
             decoder({QStringLiteral("soundfont"), L10N(settingsMidiSynthSoundfont)}, "fluidlite"),
             decoder({QStringLiteral("mt32"), L10N(settingsMidiSynthMt32)}, "mt32", "soundfont")},
            ChoiceStyle::DropDownWide);
        return RowList{
            reset,
            help(L10N(settingsDecodersHelp)),
            choice("nsfPlugin", RowText::same("NSF / NSFe"),
                   choice<&US::nsfPlugin, &US::setNsfPlugin>(),
                   {decoder(named("nsfplay", "nsfplay"), "nsfplay", "libgme"),
                    decoder(named("libgme", "libgme"), "libgme")},
                   ChoiceStyle::DropDownWide),
            choice("gbsPlugin", RowText::same("GBS"), choice<&US::gbsPlugin, &US::setGbsPlugin>(),
                   {decoder(named("gbsplay", "gbsplay"), "gbsplay", "libgme"),
                    decoder(named("libgme", "libgme"), "libgme")},
                   ChoiceStyle::DropDownWide),
            choice("sndhPlugin", RowText::same("SNDH"),
                   choice<&US::sndhPlugin, &US::setSndhPlugin>(),
                   {decoder(named("psgplay", "PSG play"), "psgplay"),
                    decoder(named("atariaudio", "AtariAudio"), "atariaudio")},
                   ChoiceStyle::DropDownWide),
            choice("amigaTrackerPlugin", L10N(settingsDecoderAmigaTrackers),
                   choice<&US::amigaTrackerPlugin, &US::setAmigaTrackerPlugin>(),
                   {decoder(named("openmpt", "libopenmpt"), "libopenmpt"),
                    decoder(named("uade", "UADE"), "uade", "openmpt")},
                   ChoiceStyle::DropDownWide),
            midi,
            gap(8),
        };
      }};
}

}  // namespace enginepages
