#pragma once
// PresetManager: the owner of the projectM preset library on disk (layout in
// preset_paths.h). It decides which presets the engine's projectM playlist holds (the active
// source), keeps presets found too slow out of it, tells the engine where textures live,
// installs and removes catalogue packs (as jobs of the download queue), downloads single
// presets, mirrors curated playlists of the catalogue into local preset playlists, counts the
// uses of catalogue presets (preset_usage.h), and finds and purges what nothing uses any more.
//
// The root makes the run's one (instance()), a test its own; given its folder, the engine and
// the library database by init() at start-up. Lives on the UI thread; every scan, copy and deletion runs
// on the worker pool, every archive in the extraction worker. Observable: changed() after
// every change a screen shows (a source applied, a preset previewed, a pack installed or
// removed, names learnt, presets downloaded or purged), progressChanged() whenever the
// progress map changes.
//
// Sources: "bundled", "user", "all", "pack:<slug>", "packdir:<slug>/<folder>",
// "plist:<local playlist id>"; anything else is an empty source. Paths outside the engine
// are kept relative to the root (relOf/absOf); the engine always gets absolute ones.

#include "catalogue/download_status.h"
#include "platform/root_service.h"
#include "catalogue/preset_records.h"
#include "visualizers/preset_imports.h"
#include "visualizers/preset_paths.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class DownloadManager;
class LocalDb;
class PresetUsage;
class QuavenAudio;

class PresetManager : public QObject, public RootService<PresetManager> {
  Q_OBJECT
public:
  static PresetManager& instance() { return required("PresetManager"); }
  PresetManager();
  ~PresetManager() override;

  // dataDir: the engine's data folder (the root is its "projectm"); engine and db may be
  // null (engine calls are then skipped; the database defaults to LocalDb::instance()).
  void init(const QString& dataDir, QuavenAudio* engine, LocalDb* db = nullptr);
  bool ready() const { return ready_; }
  // The library database the preset playlists live in.
  LocalDb& database() const;
  // The download queue that runs installs (DownloadManager::instance() unless set).
  void setDownloadManager(DownloadManager* manager) { downloads_ = manager; }

  // ---- sources ----
  // Pushes the texture folders, then the playlist the stored source and last preset ask for.
  QCoro::Task<void> applyStartup();
  QString activeSource() const;
  // The absolute preset paths of a source (empty before init).
  QCoro::Task<QStringList> resolveSource(QString source);
  // Makes a source the engine's playlist; persist: store it as the active source.
  QCoro::Task<void> applySource(QString source, bool persist = true);
  // Plays one preset now inside the active source's playlist (it goes first when outside).
  QCoro::Task<void> previewPreset(QString path);
  // Records the preset on screen as the last one (no notification).
  void rememberCurrentPreset(const QString& path);
  // Re-applies the active source when the change of `changed` ("user", "single",
  // "pack:<slug>") touches it.
  QCoro::Task<void> reapplyIfCovers(QString changed);

  // ---- presets set aside as too slow ----
  QCoro::Task<void> blockSlowPreset(QString path);
  QCoro::Task<void> unblockSlowPreset(QString rel);
  QCoro::Task<void> unblockAllSlowPresets();

  // ---- places ----
  QString root() const { return root_; }
  QString relOf(const QString& path) const { return preset_paths::relOf(root_, path); }
  QString absOf(const QString& rel) const { return preset_paths::absOf(root_, rel); }
  QString packDir(const QString& slug) const;
  QString bundledPresetsDir() const { return root_ + QStringLiteral("/presets"); }
  QString bundledTexturesDir() const { return root_ + QStringLiteral("/textures"); }
  QString userDir() const { return root_ + QStringLiteral("/user"); }
  QString singleDir() const { return root_ + QStringLiteral("/single"); }

  // ---- packs and names ----
  struct InstalledPack {
    QString slug;
    QString name;
    bool operator==(const InstalledPack&) const = default;
  };
  // Packs with an install stamp, by name (case folded).
  QList<InstalledPack> installedPacks() const;
  bool hasUserPresets() const;
  std::optional<QString> packNameFor(const QString& slug);
  // Stores the catalogue's display names of packs (written only when they changed).
  QCoro::Task<void> rememberPackNames(QList<PresetPack> packs);
  // Where a preset comes from, the pack's slug turned into its name.
  preset_paths::Origin sourceOfPath(const QString& path);
  // Pushes the texture folders to the engine: the shipped ones, every bundle, the imports.
  QCoro::Task<void> pushTextureDirs();

  // ---- the user's own presets (copies in userDir()) ----
  // Answer how many presets were copied; copy errors propagate.
  QCoro::Task<int> importMilkFiles(QStringList paths);
  QCoro::Task<int> importFromDir(QString dir);
  // The same on the calling thread (opening files runs on a worker): files, or the folder
  // when dir is not empty. The engine and the screens hear of it on the UI thread.
  int importBlocking(const QStringList& files, const QString& dir = {});
  // The imported presets, absolute, by path case folded.
  QCoro::Task<QStringList> userPresets();
  // Deletes those that lie in userDir(); answers how many.
  QCoro::Task<int> deleteUserPresets(QStringList paths);

  // ---- pack installation (jobs of the download queue) ----
  // Queues the install (a second one for the same pack while it waits or runs is dropped).
  void enqueueInstall(const PresetPack& pack);
  // The job: fails when the install fails (lastInstallError() then says why).
  QCoro::Task<void> installPack(PresetPack pack);
  QCoro::Task<void> uninstallPack(PresetPack pack);
  bool isPackInstalled(const QString& slug) const;
  bool packNeedsUpdate(const PresetPack& pack) const;
  bool texturesNeedFetch(const PresetPack& pack) const;
  QString texturesDirFor(const QString& url) const;
  const std::optional<QString>& lastInstallError() const { return lastInstallError_; }

  // ---- single presets, curated playlists ----
  // A local copy of a catalogue preset, downloaded when needed; none without an id or
  // address. Download failures propagate.
  QCoro::Task<std::optional<QString>> ensurePresetDownloaded(PresetInfo preset);
  QCoro::Task<std::optional<QString>> pathForPresetId(QString id);
  bool isSingleDownloaded(const QString& path);
  QString singlePathFor(const PresetInfo& preset) const;
  std::optional<QString> packPathFor(const PresetInfo& preset) const;
  // The id of the local preset playlist that now mirrors the curated one.
  QCoro::Task<QString> importServerPlaylist(PresetPlaylistInfo info);

  // ---- clean-up ----
  struct OrphanFile {
    QString path;
    qint64 bytes = 0;
  };
  struct OrphanBundle {
    QString key;
    qint64 bytes = 0;
  };
  // Single downloads no local playlist uses, by path (case folded).
  QCoro::Task<QList<OrphanFile>> orphanSingles();
  // Deletes them; answers how many were deleted.
  QCoro::Task<int> purgeOrphanSingles();
  // Texture bundles no installed pack uses (cached until a change).
  QList<OrphanBundle> orphanTextureBundles();
  // Deletes them; answers the bytes freed.
  QCoro::Task<qint64> purgeOrphanTextures();

  // ---- usage statistics ----
  // The projectM view saw the engine's preset serial change: counts the preset when it came
  // from the catalogue.
  void noteUsageTick(int serial, const QString& path);
  // Sends the uses noted so far (the application goes to the background).
  QCoro::Task<void> flushUsage();
  // Replaces the usage counter (tests: a fake sender and clock).
  void setUsage(std::unique_ptr<PresetUsage> usage);

  // ---- local preset playlists ----
  // Deletes a local playlist; when it was the active source the built-in presets take over.
  QCoro::Task<void> deletePlaylist(QString id);

  // ---- progress ----
  // "pack:<slug>" while a pack installs, "srvlist:<id>" while a curated playlist downloads:
  // a fraction 0..1.
  const QHash<QString, double>& progress() const { return progress_; }
  void setProgress(const QString& key, std::optional<double> value);

signals:
  void changed();
  void progressChanged();

private:
  LocalDb& db() const { return database(); }
  QCoro::Task<QStringList> withoutSlow(QStringList paths) const;
  QCoro::Task<int> importOffThread(QStringList files, QString dir);
  QCoro::Task<void> afterUserImport(preset_imports::Outcome outcome);
  QCoro::Task<void> installGranular(PresetPack pack, QString dir, QString key,
                                    DownloadCancelToken::Ptr token);
  QCoro::Task<void> absorbSinglesIntoPack(QString slug);
  QCoro::Task<std::optional<QString>> ensureDownloaded(PresetInfo preset,
                                                       DownloadCancelToken::Ptr token);
  QCoro::Task<void> installTextures(PresetPack pack, DownloadCancelToken::Ptr token);
  QSet<QString> texturesUsedByInstalledPacks(const QString& exceptSlug) const;
  std::optional<QJsonObject> installedStamp(const QString& slug) const;
  void loadPackNames();
  void forgetCaches();

  QString root_;
  QuavenAudio* engine_ = nullptr;
  LocalDb* db_ = nullptr;
  DownloadManager* downloads_ = nullptr;
  bool ready_ = false;
  QHash<QString, double> progress_;
  std::optional<QString> lastInstallError_;
  std::optional<QList<OrphanBundle>> orphanTexCache_;
  std::optional<QSet<QString>> singleCache_;
  std::optional<QHash<QString, QString>> packNames_;
  quint64 applyGeneration_ = 0;  // the last playlist asked for wins
  std::unique_ptr<PresetUsage> usage_;
  int lastUsageSerial_ = 0;
};
