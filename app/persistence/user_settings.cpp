/*
 * Keeps the app's settings in one global object that reads and writes typed values through a
 * PreferenceStore and holds the account id and token with the help of a SecureStore. Getters check
 * the stored type and fall back to a default; setters store the value and, unless silent, emit
 * keyChanged and then changed. Macros generate the plain pairs from key lists, while keys with
 * older formats or special limits are written by hand. The account is read once, asynchronously,
 * and the coroutines that change it wait for that read. Resets work from key lists; dump and
 * restore walk the store itself.
 */
#include "persistence/user_settings.h"

#include <quaven_note_colours.h>

#include "persistence/preference_store.h"
#include "persistence/secure_store.h"
#include "platform/app_log.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Owns the current object: init and initInMemory set it and shutdown clears it, so it is null
// before the first and after the last.
UserSettings* gUserSettings = nullptr;

// The account id goes by three names: this one in the secure store, kFallbackUserId in the plain
// preferences when the secure store fails, and kDumpUserId in a dump.
const QString kSecureUserId = QStringLiteral("quaven.user_id");
const QString kSecureToken = QStringLiteral("quaven.auth_token");
const QString kFallbackUserId = QStringLiteral("user.id");
const QString kDumpUserId = QStringLiteral("account.user_id");

const QString kMidiGain = QLatin1String(UserSettings::midiGainKey);
const QString kMidiGainMarker = QStringLiteral("playback.midi_gain_forced_v061");
const QString kOmptInterp = QLatin1String(UserSettings::omptInterpolationKey);
const QString kOmptInterpMarker = QStringLiteral("openmpt.interp_map_migrated");
// patternSize tries these three in this order. The first holds a size factor, the second an index
// into kPatternSteps, the third an offset from the index of 1.0.
const QString kPatternSize = QStringLiteral("vis.pattern_size_f");
const QString kPatternSize2 = QStringLiteral("vis.pattern_size2");
const QString kPatternSizeOld = QStringLiteral("vis.pattern_size");
const QString kRecentSearches = QStringLiteral("search.recent");
const QString kSlowPresets = QStringLiteral("pm.slow_presets");
const QString kHomeSections = QStringLiteral("home.sectionOrder");

// Index 3 is 1.0, the middle that the oldest size key counts from. patternSize clamps its index to
// 0..5, so those bounds must change together with the length.
constexpr double kPatternSteps[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0};
constexpr int kMaxRecentSearches = 32;

// Goes by the stored type and not by what could be converted, so the text "5" or a bool is not
// taken for a number.
bool isInteger(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}
// Accepts NaN and infinity too, since they are doubles; callers that cannot use them check for
// themselves.
bool isNumber(const QVariant& v) {
  return isInteger(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

void logFailure(const char* what, const QString& error) {
  logLine(logPersistence(), QStringLiteral("[UserSettings] ") + what + ": " + error);
}


}  // namespace

// ---------------------------------------------------------------- lifecycle

UserSettings::UserSettings(std::unique_ptr<PreferenceStore> prefs,
                           std::unique_ptr<SecureStore> secure)
    : prefs_(std::move(prefs)), secure_(std::move(secure)) {
  // Started here so that readAccount can finish the promise later, whenever a reader takes its
  // future.
  accountReady_.start();
}

// A reader still waiting sees the future end (cancelled) rather than wait for ever.
UserSettings::~UserSettings() = default;

UserSettings* UserSettings::instance() { return gUserSettings; }

void UserSettings::init() {
  // Repeated calls keep the current object, unlike the overload below, which replaces it.
  if (gUserSettings) return;
  init(PreferenceStore::openDefault(), SecureStore::openDefault());
}

void UserSettings::init(std::unique_ptr<PreferenceStore> prefs,
                        std::unique_ptr<SecureStore> secure) {
  // An earlier object is retired first. The account is not read here: that waits for loadAccount
  // or for the first coroutine that needs it.
  shutdown();
  gUserSettings = new UserSettings(std::move(prefs), std::move(secure));
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs to its end without
// an owner. accountLoading_ is not reset, so one object reads the account a single time.
void UserSettings::loadAccount() {
  if (accountLoading_) return;
  accountLoading_ = true;
  readAccount();
}

QCoro::Task<void> UserSettings::readAccount() {
  try {
    co_await loadUserId();
  } catch (const std::exception& e) {
    // An exception counts as an unusable secure store. The steps below still run, so waiting
    // readers are released and later id writes go to the preferences.
    logFailure("secure read failed", QString::fromUtf8(e.what()));
    secureUsable_ = false;
  }
  // Set before the promise finishes, so a reader resumed by it already sees the account as loaded.
  accountLoaded_ = true;
  accountReady_.finish();
  // shutdown leaves this flag when it could not delete the object during the read. The delete must
  // stay the last step, because no member may be touched after it.
  if (dropWhenLoaded_) delete this;
}

// A reader that comes before the start has asked for the account starts reading it.
QCoro::Task<void> UserSettings::ownAccountLoaded() {
  loadAccount();
  // A store that answers at once lets the read finish inside loadAccount, and then there is
  // nothing to wait for.
  if (accountLoaded_) co_return;
  QFuture<void> loaded = accountReady_.future();
  co_await loaded;
}

// The global is read again after the wait because shutdown or a new init may have run meanwhile.
// The result can therefore be null or another object than at the start, and callers must check it.
QCoro::Task<UserSettings*> UserSettings::whenAccountLoaded() {
  UserSettings* s = gUserSettings;
  if (!s || s->accountLoaded_) co_return s;
  co_await s->ownAccountLoaded();
  co_return gUserSettings;
}

// For a store whose values already have the present form: with both markers set, midiGain does not
// drop the stored gain and omptInterpolation does not shift the stored mode.
void UserSettings::markMigrationsDone(PreferenceStore& prefs) {
  prefs.setValue(kMidiGainMarker, true);
  prefs.setValue(kOmptInterpMarker, true);
}

void UserSettings::initInMemory() { initInMemory(nullptr, nullptr); }

void UserSettings::initInMemory(std::unique_ptr<PreferenceStore> prefs,
                                std::unique_ptr<SecureStore> secure) {
  shutdown();
  // A null store is replaced by an in-memory one, so either can be supplied without the other.
  auto* s = new UserSettings(prefs ? std::move(prefs) : PreferenceStore::inMemory(),
                             secure ? std::move(secure) : SecureStore::inMemory());
  gUserSettings = s;
  s->loadAccount();
  // Blocks in a nested event loop until the read ends, so callers can use the account as soon as
  // this returns.
  if (!s->accountLoaded_) QCoro::waitFor(whenAccountLoaded());
}

void UserSettings::shutdown() {
  // The global is cleared before anything is deleted, so instance() does not return an object that
  // is going away.
  UserSettings* s = std::exchange(gUserSettings, nullptr);
  if (!s) return;
  // The store's answer still resumes the read: the object goes once it has.
  if (s->accountLoading_ && !s->accountLoaded_)
    s->dropWhenLoaded_ = true;
  else
    delete s;
}

// ---------------------------------------------------------------- raw access

bool UserSettings::boolValue(const QString& key, bool def) const {
  const QVariant v = prefs_->value(key);
  // A stored 1 or "true" is not a bool and gives the default.
  return v.typeId() == QMetaType::Bool ? v.toBool() : def;
}

qint64 UserSettings::intValue(const QString& key, qint64 def) const {
  const QVariant v = prefs_->value(key);
  if (isInteger(v)) return v.toLongLong();
  // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN and infinity are kept out
  // because converting them to an integer is undefined.
  if (isNumber(v) && std::isfinite(v.toDouble())) return qint64(v.toDouble());
  return def;
}

// A stored NaN comes through as it is, so callers test for it before clamping.
double UserSettings::doubleValue(const QString& key, double def) const {
  const QVariant v = prefs_->value(key);
  return isNumber(v) ? v.toDouble() : def;
}

QString UserSettings::stringValue(const QString& key, const QString& def) const {
  const QVariant v = prefs_->value(key);
  return v.typeId() == QMetaType::QString ? v.toString() : def;
}

// A stored empty string is returned as a value; nullopt means the key is absent or holds another
// type.
std::optional<QString> UserSettings::optionalString(const QString& key) const {
  const QVariant v = prefs_->value(key);
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

QStringList UserSettings::stringList(const QString& key, const QStringList& def) const {
  const QVariant v = prefs_->value(key);
  if (v.typeId() == QMetaType::QStringList) return v.toStringList();
  // A list that comes back from the store as generic variants is accepted as well.
  if (v.typeId() == QMetaType::QVariantList) return v.toStringList();
  return def;
}

// An invalid QVariant means "remove the key", which is how the optional setters clear a value. The
// signals do not depend on a difference: storing the same value again still emits both.
void UserSettings::setValue(const QString& key, const QVariant& value, bool notify) {
  if (!value.isValid())
    prefs_->remove(key);
  else
    prefs_->setValue(key, value);
  if (!notify) return;
  emit keyChanged(key);
  emit changed();
}

void UserSettings::removeValue(const QString& key, bool notify) {
  setValue(key, QVariant(), notify);
}

// Tells only that something is stored, even a value whose type the getters would turn down.
bool UserSettings::isSet(const QString& key) const { return prefs_->contains(key); }

// ---------------------------------------------------------------- generated keys

#define QV_DEF_BOOL(g, S, k, d, n)                                         \
  bool UserSettings::g() const { return boolValue(QStringLiteral(k), d); } \
  void UserSettings::set##S(bool v) { setValue(QStringLiteral(k), v, n); }
// The setter takes no argument: it can only raise the flag, and does so without signals. Lowering
// it means removing the key.
#define QV_DEF_FLAG(g, S, k)                                                   \
  bool UserSettings::g() const { return boolValue(QStringLiteral(k), false); } \
  void UserSettings::set##S() { setValue(QStringLiteral(k), true, false); }
// rlo and rhi bound what is read, wlo and whi what is written. With a read range of 0..10 and a
// wider write range, a stored 50 stays in the store but reads as 10.
#define QV_DEF_INT(g, S, k, d, rlo, rhi, wlo, whi)                       \
  qint64 UserSettings::g() const {                                       \
    return std::clamp<qint64>(intValue(QStringLiteral(k), d), rlo, rhi); \
  }                                                                      \
  void UserSettings::set##S(qint64 v) {                                  \
    setValue(QStringLiteral(k), std::clamp<qint64>(v, wlo, whi));        \
  }
// NaN is caught before the clamp, because comparisons with it are false and it would pass straight
// through. Reading then gives the default and writing does nothing.
#define QV_DEF_DBL(g, S, k, d, rlo, rhi, wlo, whi)                \
  double UserSettings::g() const {                                \
    const double v = doubleValue(QStringLiteral(k), d);           \
    return std::isnan(v) ? d : std::clamp<double>(v, rlo, rhi);   \
  }                                                               \
  void UserSettings::set##S(double v) {                           \
    if (std::isnan(v)) return;                                    \
    setValue(QStringLiteral(k), std::clamp<double>(v, wlo, whi)); \
  }
#define QV_DEF_TEXT(g, S, k, d, n)                                                              \
  QString UserSettings::g() const { return stringValue(QStringLiteral(k), QStringLiteral(d)); } \
  void UserSettings::set##S(const QString& v) { setValue(QStringLiteral(k), v, n); }
// Setting nullopt removes the key, so the getter returns none again; an empty string is stored as
// a value.
#define QV_DEF_OPT(g, S, k, n)                                                                 \
  std::optional<QString> UserSettings::g() const { return optionalString(QStringLiteral(k)); } \
  void UserSettings::set##S(const std::optional<QString>& v) {                                 \
    setValue(QStringLiteral(k), v ? QVariant(*v) : QVariant(), n);                             \
  }
// A point in time kept as ISO text in UTC with milliseconds. Text that does not parse reads as
// none, an invalid time removes the key, and the setter sends no signals.
#define QV_DEF_CUR(g, S, k)                                                                     \
  std::optional<QDateTime> UserSettings::g() const {                                            \
    const auto t = optionalString(QStringLiteral(k));                                           \
    if (!t) return std::nullopt;                                                                \
    const QDateTime dt = QDateTime::fromString(*t, Qt::ISODateWithMs);                          \
    if (!dt.isValid()) return std::nullopt;                                                     \
    return dt.toUTC();                                                                          \
  }                                                                                             \
  void UserSettings::set##S(const std::optional<QDateTime>& v) {                                \
    setValue(QStringLiteral(k),                                                                 \
             v && v->isValid() ? QVariant(v->toUTC().toString(Qt::ISODateWithMs)) : QVariant(), \
             false);                                                                            \
  }

// Each list expands the macro it is given once per entry, so a macro's parameters must match the
// fields of that list's entries in number and order.
QUAVEN_SETTINGS_BOOL_KEYS(QV_DEF_BOOL)
QUAVEN_SETTINGS_FLAG_KEYS(QV_DEF_FLAG)
QUAVEN_SETTINGS_INT_KEYS(QV_DEF_INT)
QUAVEN_SETTINGS_DOUBLE_KEYS(QV_DEF_DBL)
QUAVEN_SETTINGS_TEXT_KEYS(QV_DEF_TEXT)
QUAVEN_SETTINGS_OPTIONAL_TEXT_KEYS(QV_DEF_OPT)
QUAVEN_SETTINGS_CURSOR_KEYS(QV_DEF_CUR)

#define QV_DEF_ENGINE_Bool(g, S, k, d, lo, hi) QV_DEF_BOOL(g, S, k, d, true)
#define QV_DEF_ENGINE_Int(g, S, k, d, lo, hi) QV_DEF_INT(g, S, k, d, lo, hi, QVNR_IMIN, QVNR_IMAX)
#define QV_DEF_ENGINE_Double(g, S, k, d, lo, hi) \
  QV_DEF_DBL(g, S, k, d, lo, hi, QVNR_DMIN, QVNR_DMAX)
#define QV_DEF_ENGINE_IntOwn(g, S, k, d, lo, hi)
#define QV_DEF_ENGINE_DoubleOwn(g, S, k, d, lo, hi)
#define QV_DEF_ENGINE(g, S, T, k, d, lo, hi, ...) QV_DEF_ENGINE_##T(g, S, k, d, lo, hi)
QUAVEN_ENGINE_SETTINGS(QV_DEF_ENGINE)

// ---------------------------------------------------------------- keys with their own rules

namespace {
// The comparison is exact, so "Off" does not match "off" and gives def.
QString oneOf(const QString& v, std::initializer_list<const char*> allowed, const QString& def) {
  for (const char* a : allowed)
    if (v == QLatin1String(a)) return v;
  return def;
}
}  // namespace

// Checked on reading as well as on writing, because restoreAll puts texts into the store without
// knowing which ones a key allows.
QString UserSettings::forceLoopMode() const {
  return oneOf(stringValue("playback.force_loop_mode"), {"off", "on", "infinite"}, "off");
}
void UserSettings::setForceLoopMode(const QString& mode) {
  setValue("playback.force_loop_mode", oneOf(mode, {"off", "on", "infinite"}, "off"));
}

QString UserSettings::midiSynth() const {
  return oneOf(stringValue(midiSynthKey), {"auto", "soundfont", "mt32"}, "auto");
}
void UserSettings::setMidiSynth(const QString& synth) {
  setValue(midiSynthKey, oneOf(synth, {"auto", "soundfont", "mt32"}, "auto"));
}

// Without the marker, the first read drops the stored gain and sets the marker, so the default
// applies once and later gains are kept. This getter can therefore write to the store, though it
// sends no signals.
double UserSettings::midiGain() const {
  if (!boolValue(kMidiGainMarker, false)) {
    prefs_->remove(kMidiGain);
    prefs_->setValue(kMidiGainMarker, true);
  }
  const EngineSettingInfo& info = engineSetting(EngineSetting::midiGain);
  const double v = doubleValue(kMidiGain, info.def);
  // Only the upper limit is applied: with a limit of 4, a stored 5 reads as 4, while a lower value
  // is returned as stored.
  return std::isnan(v) ? info.def : std::min(v, info.hi);
}
void UserSettings::setMidiGain(double gain) {
  if (std::isnan(gain)) return;
  // A gain chosen in this version must survive the one-time reset of older ones.
  prefs_->setValue(kMidiGainMarker, true);
  setValue(kMidiGain, gain);
}

// Values from before the marker are shifted by one on the first read: 0 becomes 1, 1 becomes 2,
// and others stay. Without the marker a stored 0 would become 1 on one read and 2 on the next.
qint64 UserSettings::omptInterpolation() const {
  if (!boolValue(kOmptInterpMarker, false)) {
    const QVariant v = prefs_->value(kOmptInterp);
    if (isInteger(v)) {
      if (v.toLongLong() == 0)
        prefs_->setValue(kOmptInterp, qint64(1));
      else if (v.toLongLong() == 1)
        prefs_->setValue(kOmptInterp, qint64(2));
    }
    // Set even when nothing was stored or shifted, so a value that arrives later is not mistaken
    // for an old one.
    prefs_->setValue(kOmptInterpMarker, true);
  }
  return intValue(kOmptInterp, qint64(engineSetting(EngineSetting::omptInterpolation).def));
}
void UserSettings::setOmptInterpolation(qint64 v) {
  // The remap applies only to values written before it existed.
  prefs_->setValue(kOmptInterpMarker, true);
  setValue(kOmptInterp, v);
}

qint64 UserSettings::uadeLed() const {
  const QVariant v = prefs_->value(uadeLedKey);
  // The key may hold a bool, which intValue would reject in favour of the default, so it is turned
  // into 0 or 1 first.
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  const EngineSettingInfo& info = engineSetting(EngineSetting::uadeLed);
  return std::clamp<qint64>(intValue(uadeLedKey, qint64(info.def)), qint64(info.lo),
                            qint64(info.hi));
}
void UserSettings::setUadeLed(qint64 v) { setValue(uadeLedKey, v); }

qint64 UserSettings::vizMaxFps() const {
  const qint64 v = intValue(vizMaxFpsKey, 60);
  // Other rates fall back to 60, so a stored 45 reads as 60. setVizMaxFps stores what it is given
  // and leaves the check to this line.
  return (v == 0 || v == 30 || v == 60) ? v : 60;
}
void UserSettings::setVizMaxFps(qint64 fps) { setValue(vizMaxFpsKey, fps); }

namespace {
// Accepts 0 to 22 and turns everything else into -1, which is also the default when nothing is
// stored.
qint64 validTransition(qint64 v) { return (v >= 0 && v <= 22) ? v : -1; }
}  // namespace
qint64 UserSettings::pmTransition() const {
  return validTransition(intValue("vis.pm_transition", -1));
}
void UserSettings::setPmTransition(qint64 v) { setValue("vis.pm_transition", validTransition(v)); }

double UserSettings::quantizePatternSize(double v) {
  if (std::isnan(v)) return 1.0;
  const double q = std::clamp(std::round(v / 0.01) * 0.01, 0.15, 2.0);
  // Multiplying by 0.01 can land slightly beside the two-decimal value. Dividing whole hundredths
  // by 100 gives the closest double, so equal sizes also compare equal.
  return std::round(q * 100.0) / 100.0;
}

double UserSettings::patternSize() const {
  if (isNumber(prefs_->value(kPatternSize)))
    return quantizePatternSize(doubleValue(kPatternSize, 1.0));
  // Here the number is an index: 4 gives 1.5, and 9 is clamped to 5 and gives 2.0.
  if (isNumber(prefs_->value(kPatternSize2)))
    return kPatternSteps[std::clamp<qint64>(intValue(kPatternSize2, 3), 0, 5)];
  // Here the number counts steps from 1.0: 0 gives index 3 and so 1.0, -1 gives 0.75, and -7 is
  // clamped to the smallest, 0.25.
  if (isNumber(prefs_->value(kPatternSizeOld)))
    return kPatternSteps[std::clamp<qint64>(intValue(kPatternSizeOld, 0) + 3, 0, 5)];
  return 1.0;
}
// Writes only the first key, which from then on hides the two older ones. They stay in the store
// until a reset removes them.
void UserSettings::setPatternSize(double v) { setValue(kPatternSize, quantizePatternSize(v)); }

QString UserSettings::themeMode() const {
  const QString v = stringValue("gen.theme_mode");
  return (v == "light" || v == "dark") ? v : QStringLiteral("system");
}
void UserSettings::setThemeMode(const QString& mode) {
  setValue("gen.theme_mode", (mode == "light" || mode == "dark") ? mode : QStringLiteral("system"));
}

// setLaunchTab stores its text unchecked, so an unknown tab is caught here and opens "home".
QString UserSettings::launchTab() const {
  return oneOf(stringValue("shell.launchTab"),
               {"home", "search", "local", "library", "stats", "settings", "about"}, "home");
}
void UserSettings::setLaunchTab(const QString& tab) { setValue("shell.launchTab", tab); }

QString UserSettings::homeTrendPeriod() const {
  return oneOf(stringValue("home.trend_period"), {"7d", "30d", "90d"}, "30d");
}
void UserSettings::setHomeTrendPeriod(const QString& period) {
  setValue("home.trend_period", oneOf(period, {"7d", "30d", "90d"}, "30d"));
}

// An empty result can mean that no order was ever stored, so the caller has to supply its own
// order for that case.
QStringList UserSettings::phoneTabOrder() const { return stringList("shell.phoneTabOrder"); }
QStringList UserSettings::homeSectionOrder() const { return stringList(kHomeSections); }
void UserSettings::setHomeSectionOrder(const QStringList& sectionIds) {
  setValue(kHomeSections, sectionIds);
}
void UserSettings::resetHomeSectionOrder() { removeValue(kHomeSections); }

QStringList UserSettings::recentSearches() const { return stringList(kRecentSearches); }

void UserSettings::addRecentSearch(const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return;
  const QString lower = q.toLower();
  QStringList list = recentSearches();
  // Drops the same query in any letter case and also entries the new one starts with, so typing on
  // replaces the shorter search: "mod" after "mo" leaves just "mod". The reverse keeps both,
  // because "mo" does not start with "mod".
  list.removeIf([&](const QString& e) {
    const QString el = e.toLower();
    return el == lower || lower.startsWith(el);
  });
  list.prepend(q);
  // The newest entry is at the front, so cutting the end drops the oldest: a 33rd entry pushes out
  // the last.
  if (list.size() > kMaxRecentSearches) list.resize(kMaxRecentSearches);
  setValue(kRecentSearches, list);
}
void UserSettings::clearRecentSearches() { removeValue(kRecentSearches); }

QStringList UserSettings::pmSlowPresets() const { return stringList(kSlowPresets); }
void UserSettings::addPmSlowPreset(const QString& id) {
  QStringList list = pmSlowPresets();
  // An id already listed returns before the write, so it causes no signals and the list keeps its
  // order without duplicates.
  if (id.isEmpty() || list.contains(id)) return;
  list.append(id);
  setValue(kSlowPresets, list);
}
void UserSettings::removePmSlowPreset(const QString& id) {
  QStringList list = pmSlowPresets();
  if (!list.contains(id)) return;
  list.removeAll(id);
  // Removing the last id removes the key as well, so isSet does not report an empty list as a
  // stored one.
  setValue(kSlowPresets, list.isEmpty() ? QVariant() : QVariant(list));
}
void UserSettings::clearPmSlowPresets() {
  // With nothing to clear, listeners are not woken.
  if (pmSlowPresets().isEmpty()) return;
  removeValue(kSlowPresets);
}

std::optional<QSizeF> UserSettings::miniWindowSize(bool viz) const {
  const QString base = QStringLiteral("ui.mini_window_") + (viz ? "viz" : "compact");
  const QVariant w = prefs_->value(base + "_w");
  const QVariant h = prefs_->value(base + "_h");
  // Width and height count only as a pair; if either is missing, there is no stored size.
  if (!isNumber(w) || !isNumber(h)) return std::nullopt;
  return QSizeF(w.toDouble(), h.toDouble());
}
// The two window forms keep separate sizes, chosen by viz. Both writes are silent, so listeners
// get no signals while a window is being resized.
void UserSettings::setMiniWindowSize(bool viz, double width, double height) {
  const QString base = QStringLiteral("ui.mini_window_") + (viz ? "viz" : "compact");
  setValue(base + "_w", width, false);
  setValue(base + "_h", height, false);
}

std::optional<QString> UserSettings::librarySort(const QString& scope) const {
  return optionalString("library.sort." + scope);
}
bool UserSettings::librarySortAsc(const QString& scope) const {
  return boolValue("library.sort_asc." + scope, true);
}
// Each scope has its own pair of keys. With no sort given, the sort key is removed but the
// direction is still written.
void UserSettings::setLibrarySort(const QString& scope, const std::optional<QString>& sort,
                                  bool ascending) {
  setValue("library.sort." + scope, sort ? QVariant(*sort) : QVariant(), false);
  setValue("library.sort_asc." + scope, ascending, false);
}

qint64 UserSettings::releaseNotesShown() const { return intValue("app.release_notes_shown", 0); }
void UserSettings::setReleaseNotesShown() {
  setValue("app.release_notes_shown", kCurrentReleaseNotes, false);
}

// Asks whether an answer is stored at all, whichever it is, so "no" can be told apart from "not
// known yet".
bool UserSettings::accountHasEmailKnown() const { return prefs_->contains("account.has_email"); }

// Stored as milliseconds since the epoch and returned in local time, unlike the text cursors
// above, which are returned in UTC.
std::optional<QDateTime> UserSettings::libraryReconciledAt() const {
  const QVariant v = prefs_->value("sync.library_reconciled_at");
  if (!isNumber(v)) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(intValue("sync.library_reconciled_at", 0)).toLocalTime();
}
void UserSettings::setLibraryReconciledAt(const std::optional<QDateTime>& at) {
  setValue("sync.library_reconciled_at",
           at && at->isValid() ? QVariant(at->toMSecsSinceEpoch()) : QVariant(), false);
}

// Uses the palette selected at the moment of the call, so a colour kept by a caller is out of date
// once the palette changes.
quint32 UserSettings::noteVoiceColor(qint64 voice) const {
  return quaven_note_slot_colour(int32_t(notePalette()), voice);
}

// Both indexes are clamped because the table is read directly: palette -1 gives the first palette,
// and an index past the end gives the last colour.
quint32 UserSettings::notePaletteColor(qint64 palette, int index) {
  return quaven_note_palettes[std::clamp<qint64>(palette, 0, QUAVEN_NOTE_PALETTE_COUNT - 1)]
                             [std::clamp(index, 0, QUAVEN_NOTE_PALETTE_SIZE - 1)];
}

// The instrument is first mapped to a slot and then coloured like a voice, so both follow the same
// palette.
quint32 UserSettings::noteInstrumentColor(qint64 instrument) const {
  return noteVoiceColor(quaven_instrument_slot(instrument));
}

// ---------------------------------------------------------------- reset groups

namespace {
// The engine options whose reset group is `group`, in the description's order.
QStringList engineGroupKeys(const char* group) {
  // Matching against the descriptions means an engine option added to a group there joins that
  // group's reset without a change here.
  QStringList keys;
  for (const EngineSettingInfo& e : kEngineSettings)
    if (qstrcmp(e.group, group) == 0) keys << QLatin1String(e.key);
  return keys;
}
}  // namespace

// The names are what resetSectionSettings compares with. The pattern and projectm keys are also
// part of "visualisation", so they can be reset alone or with the rest; when a full reset lists
// them twice, the second pass finds them already gone.
const QList<QPair<QString, QStringList>>& UserSettings::sectionKeys() {
  static const QList<QPair<QString, QStringList>> map = [] {
    // Includes the older size keys: if they stayed, patternSize would fall back to them after a
    // reset and not to 1.0.
    const QStringList pattern = {
        "vis.pattern_scroll",    "vis.pattern_volume", "vis.pattern_smooth",  "vis.pattern_size_f",
        "vis.pattern_size2",     "vis.pattern_size",   "vis.pattern_columns", "vis.pattern_palette",
        "vis.pattern_opaque_bg", "vis.pattern_pinrow"};
    const QStringList projectm = {"vis.pm_random",     "vis.pm_blend",        "vis.pm_lock",
                                  "vis.pm_blend_time", "vis.pm_duration",     "vis.pm_quality",
                                  "vis.pm_mesh_x",     "vis.pm_mesh_y",       "vis.pm_beat_sens",
                                  "vis.pm_hardcut",    "vis.pm_hardcut_time", "vis.pm_hardcut_sens",
                                  "vis.pm_aspect",     "vis.pm_permissive",   "vis.pm_transition"};
    QStringList vis = {"vis.show_visualizer", "vis.artwork_opacity", "vis.max_fps",
                       "vis.voice_grid",      "vis.voice_names",     "viz.voice_name_source",
                       "vis.line_thickness",  "vis.crt_speed_level", "vis.note_palette",
                       "vis.note_box_style",  "viz.note_color_mode"};
    vis << pattern;
    vis << QStringList{"vis.scope_color",        "vis.stereo_mono_color", "vis.stereo_left_color",
                       "vis.stereo_right_color", "vis.stereo_bicolor",    "vis.spectrum_palette",
                       "vis.piano_mode",         "vis.piano_color",       "vis.piano_glow",
                       "vis.piano_light",        "vis.piano_voice_names"};
    vis << projectm;
    return QList<QPair<QString, QStringList>>{
        {"general", {"gen.theme_mode", "ui.artwork_tinted_player", "ui.window_always_on_top"}},
        {"visualisation", vis},
        {"playback",
         QStringList{"playback.queue_prefetch_all", "playback.silence_skip",
                     "playback.silence_skip_secs", "playback.min_subsong_secs",
                     "playback.default_track_length_secs", "playback.crossfade_secs",
                     "playback.force_loop_mode", "playback.loop_count", "playback.force_fadeout",
                     "playback.fadeout_secs"}
             << engineGroupKeys("playback")},
        {"pattern", pattern},
        {"projectm", projectm},
    };
  }();
  return map;
}

// Groups keys by engine for resetEngineSettings, in the order of this list. Built on the first
// call and then shared, as callers get a reference.
const QList<QPair<QString, QStringList>>& UserSettings::engineKeys() {
  static const QList<QPair<QString, QStringList>> map = [] {
    QList<QPair<QString, QStringList>> out;
    for (const char* group : {"openmpt", "xmp", "gme", "gbs", "gsf", "midi", "mt32", "uade",
                              "decoders", "sid", "nsfplay", "he", "adplug", "vgm"}) {
      // This group is named by hand: it collects the keys that choose a decoder or synth and not
      // the options of one engine.
      if (qstrcmp(group, "decoders") == 0)
        out.append({group,
                    {amigaTrackerPluginKey, nsfPluginKey, gbsPluginKey, sndhPluginKey,
                     midiSynthKey}});
      else
        out.append({group, engineGroupKeys(group)});
    }
    return out;
  }();
  return map;
}

// Everything is removed before the first signal, so a listener that reads related settings in its
// handler sees the whole group reset. Keys that were not stored are not announced, but changed is
// emitted even when nothing was removed.
void UserSettings::removeAndNotify(const QStringList& keys) {
  QStringList removed;
  for (const QString& k : keys)
    if (prefs_->contains(k)) {
      prefs_->remove(k);
      removed << k;
    }
  for (const QString& k : removed) emit keyChanged(k);
  emit changed();
}

QCoro::Task<void> UserSettings::resetSetting(const QString& key) {
  QStringList keys = {key};
  // Removing only the current key would bring back a size from an older one and not the default.
  if (key == kPatternSize) keys << kPatternSize2 << kPatternSizeOld;
  removeAndNotify(keys);
  // Nothing is awaited: the reset is complete, signals included, by the time the call returns.
  co_return;
}

// An unknown section name matches no group, so nothing is removed, though changed is still
// emitted.
QCoro::Task<void> UserSettings::resetSectionSettings(const QString& section) {
  QStringList keys;
  for (const auto& [name, group] : sectionKeys())
    if (name == section) keys << group;
  removeAndNotify(keys);
  co_return;
}

// No engine given means all of them; a name limits the reset to that group.
QCoro::Task<void> UserSettings::resetEngineSettings(const std::optional<QString>& engine) {
  QStringList keys;
  for (const auto& [name, group] : engineKeys())
    if (!engine || name == *engine) keys << group;
  removeAndNotify(keys);
  co_return;
}

// Covers only the keys in the two maps. The account, recent searches, library sorting, home
// section order and sync positions are in neither and survive.
QCoro::Task<void> UserSettings::resetAllSettings() {
  QStringList keys;
  for (const auto& [name, group] : sectionKeys()) keys << group;
  for (const auto& [name, group] : engineKeys()) keys << group;
  removeAndNotify(keys);
  co_return;
}

// ---------------------------------------------------------------- dump and restore

QVariantMap UserSettings::dumpAll() const {
  // Each value is wrapped with a type letter, so 7 becomes t "i" and v 7. The letter lets
  // restoreAll rebuild the stored type even if the dump passed through a format that has only one
  // kind of number.
  QVariantMap out;
  for (const QString& key : prefs_->keys()) {
    const QVariant v = prefs_->value(key);
    QString t;
    QVariant value;
    switch (v.typeId()) {
      case QMetaType::Bool:
        t = "b";
        value = v.toBool();
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
        t = "i";
        value = v.toLongLong();
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        t = "d";
        value = v.toDouble();
        break;
      case QMetaType::QString:
        t = "s";
        value = v.toString();
        break;
      case QMetaType::QStringList:
      case QMetaType::QVariantList:
        t = "l";
        value = v.toStringList();
        break;
      default:
        // A type without a letter is left out of the dump, since restoreAll could not rebuild it.
        continue;
    }
    out.insert(key, QVariantMap{{"t", t}, {"v", value}});
  }
  // The id normally sits in the secure store, which the loop above does not see, so it is added
  // from memory. The auth token is not added.
  if (!userId_.isEmpty()) out.insert(kDumpUserId, QVariantMap{{"t", "s"}, {"v", userId_}});
  return out;
}

QCoro::Task<void> UserSettings::restoreAll(const QVariantMap& map) {
  // The list lives in this coroutine's frame, so the reference passed on stays valid while the
  // other overload is suspended.
  QList<QPair<QString, QVariant>> entries;
  for (auto it = map.begin(); it != map.end(); ++it) entries.append({it.key(), it.value()});
  co_await restoreAll(entries);
}

QCoro::Task<void> UserSettings::restoreAll(const QList<QPair<QString, QVariant>>& entries) {
  // Taken before the clear, so keys that the restore does not bring back are announced too.
  const QStringList before = prefs_->keys();
  prefs_->clear();
  for (const auto& [key, entry] : entries) {
    // An entry that is not a wrapped value is skipped, whereas a wrapped value that does not fit
    // its letter throws.
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap m = entry.toMap();
    const QString t = m.value("t").toString();
    const QVariant v = m.value("v");
    // The id is not an ordinary preference: it goes through setUserId, which tries the secure
    // store first. Both names are accepted because a dump can hold the id under either.
    if (key == kDumpUserId || key == kFallbackUserId) {
      if (v.typeId() == QMetaType::QString && !v.toString().isEmpty())
        co_await setUserId(v.toString());
      continue;
    }
    auto wrongType = [&] {
      throw std::runtime_error(("settings restore: wrong value type for " + key).toStdString());
    };
    // A letter that none of the branches knows is passed over without an error.
    if (t == "b") {
      if (v.typeId() != QMetaType::Bool) wrongType();
      prefs_->setValue(key, v.toBool());
    } else if (t == "i") {
      // Whole numbers may arrive as doubles, so 7.0 is stored as 7. NaN and infinity are refused
      // because they have no integer form.
      if (!isNumber(v) || !std::isfinite(v.toDouble())) wrongType();
      prefs_->setValue(key, isInteger(v) ? v.toLongLong() : qint64(v.toDouble()));
    } else if (t == "d") {
      // Integers are welcome here and are stored as doubles, so 2 becomes 2.0.
      if (!isNumber(v)) wrongType();
      prefs_->setValue(key, v.toDouble());
    } else if (t == "s") {
      if (v.typeId() != QMetaType::QString) wrongType();
      prefs_->setValue(key, v.toString());
    } else if (t == "l") {
      if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        wrongType();
      QStringList list;
      for (const QVariant& e : v.toList()) list << e.toString();
      prefs_->setValue(key, list);
    }
  }
  // Old keys first, then the new ones, each once. A key is announced even if its value came back
  // unchanged, as the values are not compared.
  QStringList touched = before;
  for (const QString& k : prefs_->keys())
    if (!before.contains(k)) touched << k;
  for (const QString& k : touched) emit keyChanged(k);
  emit changed();
}

// ---------------------------------------------------------------- account

QCoro::Task<void> UserSettings::loadUserId() {
  QString secureId;
  const SecureResult idRead = co_await secure_->read(kSecureUserId);
  SecureResult tokenRead;
  // The token is asked for only after the id read has worked, so a failing store is not queried
  // twice.
  if (idRead.ok) tokenRead = co_await secure_->read(kSecureToken);
  if (!idRead.ok || !tokenRead.ok) {
    logFailure("secure read failed", idRead.ok ? tokenRead.error : idRead.error);
    secureUsable_ = false;
  }
  // The id is kept even when the token read failed, so a user can be known without a token.
  if (idRead.ok) secureId = idRead.value;
  if (idRead.ok && tokenRead.ok) authToken_ = tokenRead.value;
  const QString fallback = stringValue(kFallbackUserId);
  if (!secureId.isEmpty()) {
    userId_ = secureId;
    // The secure copy wins, and the plain copy is no longer needed.
    if (prefs_->contains(kFallbackUserId)) prefs_->remove(kFallbackUserId);
  } else if (!fallback.isEmpty()) {
    // The id was left in the preferences by an earlier failure. writeUserId tries to move it into
    // the secure store and otherwise leaves it where it is.
    userId_ = fallback;
    co_await writeUserId(fallback);
  }
}

QCoro::Task<void> UserSettings::writeUserId(const QString& id) {
  if (secureUsable_) {
    const SecureResult r = co_await secure_->write(kSecureUserId, id);
    if (r.ok) {
      // The plain copy goes only after the secure write has succeeded, so a failed write does not
      // lose the id.
      prefs_->remove(kFallbackUserId);
      co_return;
    }
    logFailure("secure write failed", r.error);
    // After one failure, later id and token writes no longer try the secure store while this
    // object lives.
    secureUsable_ = false;
  }
  prefs_->setValue(kFallbackUserId, id);
}

QCoro::Task<void> UserSettings::setUserId(const QString& id) {
  // Without this wait, a read still under way could end later and overwrite the new id with the
  // stored one. The comparison below also needs the loaded value.
  co_await ownAccountLoaded();
  // An empty id is ignored; clearUserId is the way to remove one.
  if (id.isEmpty() || id == userId_) co_return;
  userId_ = id;
  co_await writeUserId(id);
  emit changed();
}

QCoro::Task<void> UserSettings::setAuthToken(const QString& token) {
  co_await ownAccountLoaded();
  if (token.isEmpty() || token == authToken_) co_return;
  authToken_ = token;
  // The token has no plain fallback: when the secure store cannot be used, it stays in memory and
  // is gone with this object.
  if (secureUsable_) {
    const SecureResult r = co_await secure_->write(kSecureToken, token);
    if (!r.ok) {
      logFailure("secure token write failed", r.error);
      secureUsable_ = false;
    }
  }
  emit changed();
}

QCoro::Task<void> UserSettings::clearUserId() {
  co_await ownAccountLoaded();
  userId_.clear();
  // Tried even after earlier failures, since a value may still be stored there; an error is logged
  // and the rest of the clearing goes on.
  const SecureResult r = co_await secure_->remove(kSecureUserId);
  if (!r.ok) logFailure("secure delete failed", r.error);
  prefs_->remove(kFallbackUserId);
  // This emits changed itself, so listeners hear it once with the token gone and again at the end.
  co_await clearAuthToken();
  emit changed();
}

QCoro::Task<void> UserSettings::clearAuthToken() {
  co_await ownAccountLoaded();
  authToken_.clear();
  const SecureResult r = co_await secure_->remove(kSecureToken);
  if (!r.ok) logFailure("secure token delete failed", r.error);
  emit changed();
}

// nullopt makes each setter remove its key, so the positions read as none again, as they do before
// a first sync.
void UserSettings::clearSyncCursors() {
  setLibraryCursor(std::nullopt);
  setPlaylistCursor(std::nullopt);
  setLibraryReconciledAt(std::nullopt);
  setPlayHistoryCursor(std::nullopt);
  setPlayStatsCursor(std::nullopt);
  removeValue("sync.play_history_backfilled", false);
}

// ---------------------------------------------------------------- engine options

const EngineSettingInfo* engineSettingForKey(const QString& key) {
  // Returns a pointer into the static table, which the caller does not own, or null when the key
  // is not an engine option.
  for (const EngineSettingInfo& e : kEngineSettings)
    if (key == QLatin1String(e.key)) return &e;
  return nullptr;
}
