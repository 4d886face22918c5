/*
 * Copies the playback settings into the player engine, either all at once or for one changed key.
 * Numeric options come from the QUAVEN_ENGINE_SETTINGS list: each is read through its typed
 * getter, turned into a double and sent under its engine and parameter names. Decoder choices pair
 * a settings key with a push function, so the full pass and the single-key path run the same code.
 * The Amiga tracker choice stands outside the table of choices, and the full pass sends it last.
 */
#include "playback/engine_params.h"

#include <QStringList>
#include <iterator>

#include "persistence/user_settings.h"
#include "playback/player_engine.h"

using US = UserSettings;

namespace {

double engineValue(bool v) { return v ? 1.0 : 0.0; }
double engineValue(qint64 v) { return double(v); }
double engineValue(double v) { return v; }

// Expands the settings list into one case per option, each calling the getter of the same name;
// the engineValue overload for its type converts the result, so a switch that is on gives 1.0.
double optionValue(const US& s, EngineSetting id) {
  switch (id) {
#define QV_ENGINE_VALUE(name, ...) \
  case EngineSetting::name:        \
    return engineValue(s.name());
    QUAVEN_ENGINE_SETTINGS(QV_ENGINE_VALUE)
#undef QV_ENGINE_VALUE
  }
  return 0.0;
}

// A switch whose option sends its value while it is on and 0 otherwise.
struct OptionGate {
  EngineSetting gate, value;
};
// With sidSecondOn off, sidSecondAddr goes out as 0 whatever address is stored; with it on, the
// stored address goes out.
constexpr OptionGate kOptionGates[] = {
    {EngineSetting::sidSecondOn, EngineSetting::sidSecondAddr},
    {EngineSetting::sidThirdOn, EngineSetting::sidThirdAddr},
};

void sendOption(PlayerEngine& e, const US& s, EngineSetting id) {
  const EngineSettingInfo& info = engineSetting(id);
  // An option with an empty parameter name is not sent.
  if (!*info.param) return;
  double value = optionValue(s, id);
  for (const OptionGate& g : kOptionGates)
    if (g.value == id && optionValue(s, g.gate) == 0.0) value = 0.0;
  e.setEngineParam(QLatin1String(info.engine), QLatin1String(info.param), value);
}

void preferPlugin(PlayerEngine& e, const QStringList& exts, const std::optional<QString>& name) {
  for (const QString& ext : exts) e.setPreferredPlugin(ext, name);
}

// The settings that choose a decoder for a set of extensions.
struct DecoderChoice {
  const char* key;
  void (*push)(PlayerEngine&, const US&);
};
const DecoderChoice kDecoderChoices[] = {
    {US::nsfPluginKey,
     [](PlayerEngine& e, const US& s) { preferPlugin(e, {"nsf", "nsfe"}, s.nsfPlugin()); }},
    {US::gbsPluginKey, [](PlayerEngine& e, const US& s) { preferPlugin(e, {"gbs"}, s.gbsPlugin()); }},
    {US::sndhPluginKey,
     [](PlayerEngine& e, const US& s) {
       // Any stored text other than psgplay selects sndh, so an unknown value still names a
       // plugin.
       preferPlugin(e, {"sndh"},
              s.sndhPlugin() == QLatin1String("psgplay") ? QStringLiteral("psgplay")
                                                         : QStringLiteral("sndh"));
     }},
    {US::midiSynthKey,
     [](PlayerEngine& e, const US& s) {
       const QString synth = s.midiSynth();
       // Stays empty for a synth other than soundfont or mt32; the four extensions are then pushed
       // with no plugin named.
       std::optional<QString> midi;
       if (synth == QLatin1String("soundfont"))
         midi = QStringLiteral("fluidlite");
       else if (synth == QLatin1String("mt32"))
         midi = QStringLiteral("mt32");
       preferPlugin(e, {"mid", "midi", "kar", "rmi"}, midi);
     }},
};
const DecoderChoice kAmigaTrackers = {
    US::amigaTrackerPluginKey, [](PlayerEngine& e, const US& s) {
      preferPlugin(e, {"mod", "med", "mmd0", "mmd1", "mmd2", "mmd3", "okt", "digi"},
             s.amigaTrackerPlugin() == QLatin1String("uade") ? QStringLiteral("uade")
                                                             : QStringLiteral("libopenmpt"));
    }};

}  // namespace

void applyPlaybackLibraryPrefs(PlayerEngine& engine, const UserSettings& s) {
  engine.setCrossfadeSeconds(s.crossfadeSeconds());
  engine.vizSetMaxFps(int(s.vizMaxFps()));
  for (const DecoderChoice& c : kDecoderChoices) c.push(engine, s);
  // The index doubles as the EngineSetting, so the enum must keep the order of kEngineSettings.
  // applyEngineSetting relies on the same match when it turns a table pointer back into an id.
  for (size_t i = 0; i < std::size(kEngineSettings); ++i) sendOption(engine, s, EngineSetting(i));
  kAmigaTrackers.push(engine, s);
}

void applyEngineSetting(PlayerEngine& engine, const UserSettings& s, const QString& key) {
  if (const EngineSettingInfo* info = engineSettingForKey(key)) {
    const auto id = EngineSetting(info - kEngineSettings);
    // A gate's key sends the option it governs instead of itself: switching sidSecondOn off leads
    // to sendOption for sidSecondAddr, which then sends 0.
    for (const OptionGate& g : kOptionGates)
      if (g.gate == id) return sendOption(engine, s, g.value);
    return sendOption(engine, s, id);
  }
  if (key == QLatin1String(US::crossfadeSecondsKey)) return engine.setCrossfadeSeconds(s.crossfadeSeconds());
  if (key == QLatin1String(US::vizMaxFpsKey)) return engine.vizSetMaxFps(int(s.vizMaxFps()));
  for (const DecoderChoice& c : kDecoderChoices)
    if (key == QLatin1String(c.key)) return c.push(engine, s);
  if (key == QLatin1String(kAmigaTrackers.key)) kAmigaTrackers.push(engine, s);
}

QMetaObject::Connection followEngineSettings(PlayerEngine& engine, UserSettings& settings,
                                             QObject* context) {
  // The lambda holds both objects by reference, so the engine must outlive `context` or the
  // connection.
  return QObject::connect(&settings, &UserSettings::keyChanged, context,
                          [&engine, &settings](const QString& key) {
                            applyEngineSetting(engine, settings, key);
                          });
}
