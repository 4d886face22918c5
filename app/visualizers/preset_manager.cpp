// PresetManager: sources, the slow list, texture folders and pack names. Packs are in
// preset_packs.cpp, single presets and the clean-up in preset_singles.cpp.
#include "visualizers/preset_manager.h"

#include "catalogue/download_manager.h"
#include "catalogue/off_thread.h"
#include "engine/quaven_audio.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "visualizers/preset_usage.h"

#include <QDir>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {



QStringList subdirs(const QString& dir) {
  // Sorted by name, which gives the pack scans and the texture folder list a stable order.
  return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// "packdir:" + slug + "/" + folder: the folder below the pack, or none for the whole pack;
// false when it would leave the pack.
bool splitPackDir(const QString& rest, QString& slug, std::optional<QString>& folder) {
  // Splits at the first slash only: "rock/a/b" gives slug "rock" and folder "a/b", while "rock"
  // alone leaves folder unset.
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  slug = slash < 0 ? rest : rest.left(slash);
  if (slash >= 0) folder = rest.mid(slash + 1);
  if (!preset_paths::isValidSlug(slug)) return false;
  if (folder)
    for (const QString& s : folder->split(QLatin1Char('/')))
      if (s == QLatin1String("..")) return false;
  return true;
}

}  // namespace

PresetManager::PresetManager()
    : usage_(std::make_unique<PresetUsage>([this]() -> LocalDb& { return database(); })) {}

// Defined here, where PresetUsage is a complete type; the header only declares it, and unique_ptr
// needs the full type to destroy it.
PresetManager::~PresetManager() = default;

void PresetManager::init(const QString& dataDir, QuavenAudio* engine, LocalDb* db) {
  root_ = dataDir + QStringLiteral("/projectm");
  engine_ = engine;
  db_ = db;
  ready_ = true;
}

LocalDb& PresetManager::database() const { return db_ ? *db_ : *LocalDb::instance(); }

// Empties the optionals, so that "not computed" stays distinct from "computed and empty". The pack
// names are not touched.
void PresetManager::forgetCaches() {
  orphanTexCache_.reset();
  singleCache_.reset();
}

QString PresetManager::packDir(const QString& slug) const {
  return root_ + QStringLiteral("/packs/") + slug;
}

// A value is clamped to 0..1 and stored, so 1.2 becomes 1.0; no value removes the key. Removing a
// key that is not there emits nothing.
void PresetManager::setProgress(const QString& key, std::optional<double> value) {
  if (value)
    progress_.insert(key, std::clamp(*value, 0.0, 1.0));
  else if (!progress_.remove(key))
    return;
  emit progressChanged();
}

// ---------------------------------------------------------------- sources

QString PresetManager::activeSource() const {
  const auto* s = UserSettings::instance();
  // Without settings the shipped presets count as the active source.
  return s ? s->pmSource() : QStringLiteral("bundled");
}

QCoro::Task<QStringList> PresetManager::resolveSource(QString source) {
  if (!ready_) co_return {};
  // The worker lambdas capture copies of the root and the source, never this, so they do not
  // depend on the manager outliving them.
  const QString root = root_;
  if (source.startsWith(QLatin1String("plist:"))) {
    const auto items = co_await db().pmPlaylistItems(source.mid(6));
    QStringList paths;
    for (const auto& item : items) paths << preset_paths::absOf(root, item.path);
    // The database is read first, here; the file checks then go to a worker. Playlist order is
    // kept and entries whose file is missing are left out.
    auto keepExisting = [paths] {
      QStringList out;
      for (const QString& p : paths)
        if (QFileInfo(p).isFile()) out << p;
      return out;
    };
    co_return co_await offThread(std::move(keepExisting));
  }
  auto scan = [root, source]() -> QStringList {
    using preset_paths::scanMilk;
    if (source == QLatin1String("bundled")) return scanMilk(root + QStringLiteral("/presets"));
    if (source == QLatin1String("user")) return scanMilk(root + QStringLiteral("/user"));
    if (source == QLatin1String("all")) {
      // The order is fixed: shipped, user, single, then the packs by folder name. It becomes the
      // order of the engine's playlist.
      QStringList out = scanMilk(root + QStringLiteral("/presets"));
      out << scanMilk(root + QStringLiteral("/user"));
      out << scanMilk(root + QStringLiteral("/single"));
      const QString packs = root + QStringLiteral("/packs");
      for (const QString& d : subdirs(packs)) out << scanMilk(packs + QLatin1Char('/') + d);
      return out;
    }
    if (source.startsWith(QLatin1String("pack:"))) {
      const QString slug = source.mid(5);
      // The slug becomes part of a folder path, so an invalid one yields an empty source instead
      // of a scan.
      if (!preset_paths::isValidSlug(slug)) return {};
      return scanMilk(root + QStringLiteral("/packs/") + slug);
    }
    if (source.startsWith(QLatin1String("packdir:"))) {
      QString slug;
      std::optional<QString> folder;
      if (!splitPackDir(source.mid(8), slug, folder)) return {};
      const QString pack = root + QStringLiteral("/packs/") + slug;
      return scanMilk(folder ? pack + QLatin1Char('/') + *folder : pack);
    }
    // An unknown source is an empty list, not an error.
    return {};
  };
  co_return co_await offThread(std::move(scan));
}

QCoro::Task<QStringList> PresetManager::withoutSlow(QStringList paths) const {
  const auto* s = UserSettings::instance();
  const QStringList slow = s ? s->pmSlowPresets() : QStringList();
  if (slow.isEmpty()) co_return paths;
  const QSet<QString> set(slow.cbegin(), slow.cend());
  QStringList kept;
  for (const QString& p : paths)
    if (!set.contains(relOf(p))) kept << p;
  // A source whose every preset is slow still plays.
  co_return kept.isEmpty() ? paths : kept;
}

// Resolves the source, drops the slow presets and hands the result to the engine. applyGeneration_
// is shared with previewPreset() and applyStartup(), so a newer request of either kind makes this
// one stop before it reaches the engine.
QCoro::Task<void> PresetManager::applySource(QString source, bool persist) {
  const quint64 generation = ++applyGeneration_;
  // Stored when asked, not when resolved: of overlapping changes the last one asked for is
  // the one kept, in the settings as in the engine.
  if (persist)
    if (auto* s = UserSettings::instance()) s->setPmSource(source);
  const QPointer<PresetManager> alive(this);
  auto resolving = resolveSource(source);
  const QStringList all = co_await std::move(resolving);
  if (!alive) co_return;
  auto filtering = withoutSlow(all);
  const QStringList paths = co_await std::move(filtering);
  // If request 7 is still scanning when request 8 comes in, 7 ends here without touching the
  // engine or emitting changed(), whichever scan finishes first.
  if (!alive || generation != applyGeneration_) co_return;
  if (engine_) engine_->projectmSetPlaylist(paths);
  // Emitted without an engine too, since the stored source may have changed all the same.
  emit changed();
}

QCoro::Task<void> PresetManager::previewPreset(QString path) {
  // Takes a number from the same counter as applySource(), so a preview still resolving gives way
  // to a source chosen after it, and the other way round. The active source in the settings is
  // left as it is.
  const quint64 generation = ++applyGeneration_;
  auto resolving = resolveSource(activeSource());
  const QStringList all = co_await std::move(resolving);
  auto filtering = withoutSlow(all);
  QStringList paths = co_await std::move(filtering);
  if (generation != applyGeneration_) co_return;
  qsizetype at = paths.indexOf(path);
  // A preset outside the source, or one filtered out as slow, is put in front and played at index
  // 0; the rest of the source follows it.
  if (at < 0) {
    paths.prepend(path);
    at = 0;
  }
  if (engine_) engine_->projectmSetPlaylist(paths, int(at));
  emit changed();
}

QCoro::Task<void> PresetManager::applyStartup() {
  if (!ready_) co_return;
  // Started by the root and not awaited: a manager gone meanwhile (the quit) ends it.
  const QPointer<PresetManager> alive(this);
  // The texture folders go first, so the engine knows them before a playlist makes it load
  // presets.
  auto pushing = pushTextureDirs();
  co_await std::move(pushing);
  if (!alive) co_return;
  const QString source = activeSource();
  const auto* s = UserSettings::instance();
  const std::optional<QString> last = s ? s->pmLastPreset() : std::nullopt;
  if (last && !last->isEmpty()) {
    const quint64 generation = ++applyGeneration_;
    auto resolving = resolveSource(source);
    const QStringList all = co_await std::move(resolving);
    if (!alive) co_return;
    auto filtering = withoutSlow(all);
    const QStringList paths = co_await std::move(filtering);
    if (!alive) co_return;
    // The last preset is stored relative and must be made absolute to be found. If it is no longer
    // in the source, or was set aside as slow, the code falls through to the plain start below.
    const qsizetype at = paths.indexOf(absOf(*last));
    if (at >= 0) {
      if (generation != applyGeneration_) co_return;
      if (engine_) engine_->projectmSetPlaylist(paths, int(at));
      emit changed();
      co_return;
    }
  }
  // The engine loads the shipped presets by itself.
  if (source == QLatin1String("bundled")) co_return;
  // Not persisted: the source has just been read from the settings.
  auto applying = applySource(source, false);
  co_await std::move(applying);
}

void PresetManager::rememberCurrentPreset(const QString& path) {
  if (!ready_ || path.isEmpty()) return;
  // Stored relative to the root, the form applyStartup() expects when it looks the preset up
  // again.
  if (auto* s = UserSettings::instance()) s->setPmLastPreset(relOf(path));
}

QCoro::Task<void> PresetManager::reapplyIfCovers(QString changed) {
  const QString active = activeSource();
  bool covers = active == QLatin1String("all") || active == changed;
  if (!covers && changed.startsWith(QLatin1String("pack:")))
    covers = active.startsWith(QStringLiteral("packdir:") + changed.mid(5) + QLatin1Char('/'));
  if (!covers) co_return;
  auto applying = applySource(active, false);
  co_await std::move(applying);
}

QCoro::Task<void> PresetManager::deletePlaylist(QString id) {
  // Deleted first, then the source is switched. applySource() persists by default here, so the
  // settings stop naming the lost playlist as well.
  auto deleting = db().deletePmPlaylist(id);
  co_await std::move(deleting);
  // A source naming a playlist that is gone would leave the engine with nothing to show.
  if (activeSource() == QStringLiteral("plist:") + id) {
    auto applying = applySource(QStringLiteral("bundled"));
    co_await std::move(applying);
  }
}

// ---------------------------------------------------------------- usage statistics

void PresetManager::noteUsageTick(int serial, const QString& path) {
  // Repeated ticks with one serial count once. An empty path returns before the serial is stored,
  // so the same serial can still count when its path is known; serial 0 is the starting value and
  // is not counted.
  if (serial == lastUsageSerial_ || path.isEmpty()) return;
  lastUsageSerial_ = serial;
  // Checked after the serial is stored: a preset seen before init() is not counted later under the
  // same serial.
  if (!ready_) return;
  usage_->noteUse(relOf(path));
}

QCoro::Task<void> PresetManager::flushUsage() { return usage_->flush(); }

void PresetManager::setUsage(std::unique_ptr<PresetUsage> usage) { usage_ = std::move(usage); }

// ---------------------------------------------------------------- the slow list

QCoro::Task<void> PresetManager::blockSlowPreset(QString path) {
  if (!ready_ || path.isEmpty()) {
    logLine(logVisualizers(), QStringLiteral("[preset] \u00e9cartement ignor\u00e9 (ready=%1, path=\"%2\")")
            .arg(ready_ ? QStringLiteral("true") : QStringLiteral("false"), path));
    co_return;
  }
  auto* s = UserSettings::instance();
  if (!s) co_return;
  const QString rel = relOf(path);
  s->addPmSlowPreset(rel);
  logLine(logVisualizers(), QStringLiteral("[preset] \u00e9cart\u00e9 (trop lent): %1 \u2014 %2 au total")
          .arg(rel)
          .arg(s->pmSlowPresets().size()));
  // Applying the active source again is what takes the preset out of the engine's playlist, as
  // withoutSlow() now finds it in the list.
  auto applying = applySource(activeSource(), false);
  co_await std::move(applying);
}

QCoro::Task<void> PresetManager::unblockSlowPreset(QString rel) {
  if (auto* s = UserSettings::instance()) s->removePmSlowPreset(rel);
  // The settings change even before init(); only the new playlist has to wait for the root folder.
  if (!ready_) co_return;
  auto applying = applySource(activeSource(), false);
  co_await std::move(applying);
}

QCoro::Task<void> PresetManager::unblockAllSlowPresets() {
  if (auto* s = UserSettings::instance()) s->clearPmSlowPresets();
  if (!ready_) co_return;
  auto applying = applySource(activeSource(), false);
  co_await std::move(applying);
}

// ---------------------------------------------------------------- textures

QCoro::Task<void> PresetManager::pushTextureDirs() {
  if (!ready_) co_return;
  const QString root = root_;
  auto list = [root] {
    // The shipped textures come first, then one folder per bundle by name, then the user's folder
    // if it exists, since imports may bring textures along.
    QStringList dirs{root + QStringLiteral("/textures")};
    const QString packtex = root + QStringLiteral("/packtex");
    for (const QString& d : subdirs(packtex)) dirs << packtex + QLatin1Char('/') + d;
    if (QFileInfo(root + QStringLiteral("/user")).isDir()) dirs << root + QStringLiteral("/user");
    return dirs;
  };
  const QPointer<PresetManager> alive(this);
  const QStringList dirs = co_await offThread(std::move(list));
  // The manager may be gone after the worker's scan, so alive is tested before engine_ is read.
  if (alive && engine_) engine_->projectmSetTextureDirs(dirs);
}

// ---------------------------------------------------------------- packs and names

QList<PresetManager::InstalledPack> PresetManager::installedPacks() const {
  QList<InstalledPack> out;
  if (!ready_) return out;
  const QString packs = root_ + QStringLiteral("/packs");
  for (const QString& slug : subdirs(packs)) {
    const QString dir = packs + QLatin1Char('/') + slug;
    // A folder without the stamp does not count as installed and is left out, whatever presets it
    // holds.
    if (!QFileInfo::exists(dir + QStringLiteral("/.installed"))) continue;
    QString name;
    QFile f(dir + QStringLiteral("/.packname"));
    if (f.open(QIODevice::ReadOnly)) name = QString::fromUtf8(f.readAll()).trimmed();
    // A missing, unreadable or blank name file falls back to the slug, so the name shown is never
    // empty.
    out.append({slug, name.isEmpty() ? slug : name});
  }
  std::sort(out.begin(), out.end(), [](const InstalledPack& a, const InstalledPack& b) {
    return a.name.toLower() < b.name.toLower();
  });
  return out;
}

bool PresetManager::hasUserPresets() const { return ready_ && preset_paths::hasMilk(userDir()); }

void PresetManager::loadPackNames() {
  if (packNames_) return;
  // Filled before the file is read: if it is missing or not a JSON object, the map stays empty and
  // the file is not tried again on each lookup. Callers may then dereference packNames_ without a
  // test.
  packNames_.emplace();
  QFile f(root_ + QStringLiteral("/packnames.json"));
  if (!f.open(QIODevice::ReadOnly)) return;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  if (!doc.isObject()) return;
  const QJsonObject o = doc.object();
  for (auto it = o.begin(); it != o.end(); ++it)
    packNames_->insert(it.key(), it.value().isString() ? it.value().toString()
                                                       : it.value().toVariant().toString());
}

std::optional<QString> PresetManager::packNameFor(const QString& slug) {
  if (!ready_) return std::nullopt;
  loadPackNames();
  const auto it = packNames_->constFind(slug);
  if (it == packNames_->cend()) return std::nullopt;
  return *it;
}

QCoro::Task<void> PresetManager::rememberPackNames(QList<PresetPack> packs) {
  if (!ready_ || packs.isEmpty()) co_return;
  loadPackNames();
  // Merged into the known names, so packs absent from this list keep theirs. Nothing new means no
  // write and no signal.
  QHash<QString, QString> merged = *packNames_;
  for (const PresetPack& p : packs) merged.insert(p.slug, p.name);
  if (merged == *packNames_) co_return;
  // Set before the file is written, so lookups see the new names at once, even if the write fails.
  packNames_ = merged;
  QJsonObject o;
  for (auto it = merged.cbegin(); it != merged.cend(); ++it) o.insert(it.key(), it.value());
  auto write = [file = root_ + QStringLiteral("/packnames.json"),
                bytes = QJsonDocument(o).toJson(QJsonDocument::Compact)] {
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one on commit(), so a failed
    // write leaves the previous names on disk.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
      logLine(logVisualizers(), QStringLiteral("[PresetManager] could not write ") + file);
  };
  co_await offThread(std::move(write));
  emit changed();
}

preset_paths::Origin PresetManager::sourceOfPath(const QString& path) {
  if (!ready_ || path.isEmpty()) return {};
  preset_paths::Origin o = preset_paths::originOf(relOf(path));
  if (!o.label) return o;
  if (o.kind == QLatin1String("pack")) {
    // The origin carries the pack's slug, which is swapped for its display name. A pack that is
    // not in the installed list keeps the slug as its label.
    for (const InstalledPack& p : installedPacks())
      if (p.slug == *o.label) {
        o.label = p.name;
        break;
      }
  } else if (o.kind == QLatin1String("single")) {
    // For a single preset the label is looked up among the remembered catalogue names, because its
    // pack need not be installed; without a match it stays as it is.
    if (auto name = packNameFor(*o.label)) o.label = *name;
  }
  return o;
}
