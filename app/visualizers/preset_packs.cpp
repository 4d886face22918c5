// PresetManager: installing and removing catalogue packs and their shared texture bundles.
//
// Nothing of a pack or bundle already on disk is touched until its replacement is complete:
// downloads and unpacking go into a staging folder of their own under <root>/.staging (same
// file system), stamped there, then swapped in by renames, the old copy removed last. A
// failed or cancelled install leaves what was installed as it was.
#include "visualizers/preset_manager.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/download_manager.h"
#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "platform/folder_removal.h"
#include "platform/ordered_json.h"
#include "visualizers/preset_downloads.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

using preset_paths::isValidSlug;



// An empty URL or name counts as none, so callers can dereference the optional straight after this
// test.
bool nonEmpty(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// QSaveFile writes beside the target and renames on commit(), so a failure leaves the previous
// file whole. A short write counts as a failure too, and every failure throws.
void writeText(const QString& file, const QByteArray& bytes) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    throw CatalogueError(QStringLiteral("cannot write ") + file);
}

// One slug per line. A missing or unreadable list gives the empty set, the same answer as a bundle
// nobody uses. "a\nb\n" splits into "a", "b" and an empty piece, and the last is dropped.
QSet<QString> readUsers(const QString& bundle) {
  QSet<QString> users;
  QFile f(bundle + QStringLiteral("/.users"));
  if (!f.open(QIODevice::ReadOnly)) return users;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QString slug = QString::fromUtf8(line).trimmed();
    if (!slug.isEmpty()) users.insert(slug);
  }
  return users;
}

// Replaces the whole list, so callers read the set, change it and write it back. Sorting gives the
// same bytes for the same set, as QSet has no fixed order. The bundle folder must already exist,
// since QSaveFile creates no folders.
void writeUsers(const QString& bundle, const QSet<QString>& users) {
  QStringList sorted(users.cbegin(), users.cend());
  sorted.sort();
  QByteArray bytes;
  for (const QString& s : sorted) bytes += s.toUtf8() + '\n';
  writeText(bundle + QStringLiteral("/.users"), bytes);
}

// A new folder of its own under <root>/.staging.
QString newStagingDir(const QString& root) {
  const QString parent = root + QStringLiteral("/.staging");
  QDir().mkpath(parent);
  QTemporaryDir dir(parent + QStringLiteral("/job-XXXXXX"));
  if (!dir.isValid()) throw CatalogueError(QStringLiteral("cannot create a folder in ") + parent);
  // Without this the QTemporaryDir would delete the folder on return. From here the caller owns it
  // and has to remove it.
  dir.setAutoRemove(false);
  return dir.path();
}

// For cleanup once the outcome is settled: a folder that cannot be deleted is logged and does not
// turn a finished install into a failed one. An empty path is ignored.
void removeQuietly(const QString& path) {
  if (path.isEmpty()) return;
  try {
    removeFolderTree(path);
  } catch (const std::exception& e) {
    logLine(logVisualizers(), QStringLiteral("[PresetManager] left behind: ") + QString::fromUtf8(e.what()));
  }
}

// Puts `staged` where `dest` is: the old folder moves aside first and goes last.
void swapIn(const QString& staged, const QString& dest, const QString& root) {
  QDir().mkpath(QFileInfo(dest).absolutePath());
  QString old;
  // exists() follows links and says false for a dangling one, which would still occupy the name,
  // so the link itself is tested as well.
  if (QFileInfo(dest).exists() || QFileInfo(dest).isSymLink()) {
    // The old copy gets a staging folder of its own, so the name "old" is free there whatever
    // other jobs are doing.
    old = newStagingDir(root) + QStringLiteral("/old");
    if (!QDir().rename(dest, old)) throw CatalogueError(QStringLiteral("cannot replace ") + dest);
  }
  if (!QDir().rename(staged, dest)) {
    // The second rename failed, so the first is reversed before the error goes out.
    if (!old.isEmpty()) QDir().rename(old, dest);
    throw CatalogueError(QStringLiteral("cannot move the new files to ") + dest);
  }
  // Removes the whole staging folder around the old copy, not just "old". The new files are in
  // place by now, so trouble here is only logged.
  if (!old.isEmpty()) removeQuietly(QFileInfo(old).absolutePath());
}

}  // namespace

// The folder depends on the URL alone: packs that name the same URL share one bundle, and new
// textures under an unchanged URL replace the same folder.
QString PresetManager::texturesDirFor(const QString& url) const {
  return root_ + QStringLiteral("/packtex/") + preset_paths::textureKey(url);
}

// The stamp file decides, not the folder. It is written in staging before the swap, so it appears
// together with the complete pack. The slug is checked before it becomes part of a path.
bool PresetManager::isPackInstalled(const QString& slug) const {
  return ready_ && isValidSlug(slug) && QFileInfo::exists(packDir(slug) + QStringLiteral("/.installed"));
}

// Nullopt also covers an unreadable, plain or broken stamp, so it does not mean "not installed";
// isPackInstalled answers that.
std::optional<QJsonObject> PresetManager::installedStamp(const QString& slug) const {
  if (!isValidSlug(slug)) return std::nullopt;
  QFile f(packDir(slug) + QStringLiteral("/.installed"));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll().trimmed();
  if (!bytes.startsWith('{')) return std::nullopt;  // an older plain stamp: installed, no details
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  if (!doc.isObject()) return std::nullopt;
  return doc.object();
}

bool PresetManager::texturesNeedFetch(const PresetPack& pack) const {
  if (!nonEmpty(pack.texturesUrl)) return false;
  QFile stamp(texturesDirFor(*pack.texturesUrl) + QStringLiteral("/.installed"));
  if (!stamp.exists()) return true;
  // With no hash in the catalogue there is nothing to compare, and a bundle that is present counts
  // as current.
  if (!pack.texturesHash) return false;
  if (!stamp.open(QIODevice::ReadOnly)) return true;
  // installTextures stamps the hash, or the URL when there was none. A bundle stamped with its URL
  // therefore differs once the catalogue gives a hash, and is fetched again.
  return QString::fromUtf8(stamp.readAll()).trimmed() != *pack.texturesHash;
}

bool PresetManager::packNeedsUpdate(const PresetPack& pack) const {
  if (!isPackInstalled(pack.slug)) return false;
  const auto stamp = installedStamp(pack.slug);
  // A stamp without details has no hash to compare, so such a pack is not offered an update, not
  // even for its textures.
  if (!stamp) return false;
  const QJsonValue hash = stamp->value(QStringLiteral("content_hash"));
  // Both hashes must be known before a difference counts; a null in the stamp fails isString() and
  // leaves the decision to the textures.
  if (hash.isString() && pack.contentHash && hash.toString() != *pack.contentHash) return true;
  return texturesNeedFetch(pack);
}

// exceptSlug lets uninstallPack ask about everyone but the pack being removed. A null textures_key
// turns into an empty string and is skipped, as are packs whose stamp has no details.
QSet<QString> PresetManager::texturesUsedByInstalledPacks(const QString& exceptSlug) const {
  QSet<QString> used;
  for (const InstalledPack& p : installedPacks()) {
    if (p.slug == exceptSlug) continue;
    if (const auto stamp = installedStamp(p.slug)) {
      const QString key = stamp->value(QStringLiteral("textures_key")).toString();
      if (!key.isEmpty()) used.insert(key);
    }
  }
  return used;
}

// The job holds its own copy of the pack, so it does not matter if the caller's list is replaced
// while it waits in the queue.
void PresetManager::enqueueInstall(const PresetPack& pack) {
  DownloadManager& queue = downloads_ ? *downloads_ : DownloadManager::instance();
  queue.enqueue(
      pack.name, [this, pack]() { return installPack(pack); },
      QStringLiteral("pmpack:") + pack.slug, std::nullopt, this);
}

// Fetches, unpacks and swaps in one bundle. The caller must have checked that texturesUrl is set,
// as it is dereferenced at once. Arguments come by value because the coroutine runs on after the
// caller's objects may be gone.
QCoro::Task<void> PresetManager::installTextures(PresetPack pack, DownloadCancelToken::Ptr token) {
  const QString url = *pack.texturesUrl;
  const QString bundle = texturesDirFor(url);
  // The jobs off this thread work on copied strings like this one and hold no pointer to the
  // manager.
  const QString root = root_;
  auto makeJob = [root] { return newStagingDir(root); };
  const QString job = co_await offThread(std::move(makeJob));
  // co_await is not allowed inside a catch handler, so the exception is parked here, the staging
  // folder is removed with a normal wait below, and only then is the error rethrown.
  std::exception_ptr failure;
  try {
    const QString archive = job + QStringLiteral("/_tmp_textures");
    auto fetching = preset_downloads::downloadToFile(url, archive, std::nullopt, {}, std::nullopt, token);
    co_await std::move(fetching);
    auto unpacking = preset_downloads::extractToStaging(archive, job, token);
    const QString staged = co_await std::move(unpacking);
    // The new bundle takes over the users of the one it replaces, which stays until then.
    auto adopt = [staged, bundle, root, archive, stamp = (pack.texturesHash ? *pack.texturesHash : url).toUtf8()] {
      QFile::remove(archive);
      writeText(staged + QStringLiteral("/.installed"), stamp);
      // Read from the live bundle just before it is replaced. On a first install there is none, so
      // the list starts empty and installPack adds its slug afterwards. swapIn comes last, so the
      // folder arrives with stamp and users already in it.
      writeUsers(staged, readUsers(bundle));
      swapIn(staged, bundle, root);
    };
    co_await offThread(std::move(adopt));
  } catch (...) {
    failure = std::current_exception();
  }
  auto drop = [job] { removeQuietly(job); };
  const QPointer<PresetManager> alive(this);
  co_await offThread(std::move(drop));
  if (alive) orphanTexCache_.reset();
  if (failure) std::rethrow_exception(failure);
}

// Textures come first, then the bundle's user entry, then the pack itself, so the pack is stamped
// as installed only once its textures are there. Errors are kept in lastInstallError_ and also
// rethrown to whoever awaits the task.
QCoro::Task<void> PresetManager::installPack(PresetPack pack) {
  // Taken now: after the first wait no token is current any more.
  const DownloadCancelToken::Ptr token = DownloadCancelToken::current();
  const QString slug = pack.slug;
  // The same "pack:<slug>" string names the progress entry, the source to play and what
  // reapplyIfCovers is asked about.
  const QString key = QStringLiteral("pack:") + slug;
  // The quit may take the manager down at any wait (its job is then cancelled): from there
  // on nothing of it is touched.
  const QPointer<PresetManager> alive(this);
  // Called after waits, before members are used again. It throws instead of returning so that the
  // staging folder below is still removed.
  const auto stayed = [&] {
    if (!alive) throw DownloadCancelledException(pack.name);
  };
  setProgress(key, 0.0);
  lastInstallError_.reset();
  std::exception_ptr failure;
  // Stays empty until the staging folder exists, which tells the cleanup whether there is one.
  QString job;
  try {
    // Thrown inside the try, so this failure is recorded and announced like the later ones.
    if (!ready_) throw CatalogueError(QStringLiteral("the preset library is not ready"));
    // The slug names folders that are written and deleted.
    if (!isValidSlug(slug)) throw CatalogueError(QStringLiteral("invalid pack slug: ") + slug);
    const QString root = root_;

    if (nonEmpty(pack.texturesUrl) && texturesNeedFetch(pack)) {
      auto textures = installTextures(pack, token);
      co_await std::move(textures);
      stayed();
    }
    if (nonEmpty(pack.texturesUrl)) {
      orphanTexCache_.reset();
      // Runs even when nothing was fetched: a second pack with the same URL finds the bundle
      // present but must still be listed. Until its own stamp exists, this entry is what makes
      // uninstallPack of another pack keep the bundle.
      auto addUser = [bundle = texturesDirFor(*pack.texturesUrl), slug] {
        QSet<QString> users = readUsers(bundle);
        users.insert(slug);
        writeUsers(bundle, users);
      };
      co_await offThread(std::move(addUser));
    }

    auto makeJob = [root] { return newStagingDir(root); };
    job = co_await offThread(std::move(makeJob));
    stayed();
    QString staged;
    if (nonEmpty(pack.archiveUrl)) {
      const QString archive = job + QStringLiteral("/_tmp_archive");
      // The pack's content hash is the archive's SHA-256 where the catalogue gives one.
      std::optional<QString> digest;
      // A content hash of another form is not checked against the download; it still goes into the
      // stamp for packNeedsUpdate to compare.
      if (pack.contentHash && preset_downloads::isSha256Hex(*pack.contentHash))
        digest = pack.contentHash;
      // A total of zero or less means the size is unknown and is passed as nullopt. Progress goes
      // through the QPointer because the download may still report after the manager is gone.
      auto fetching = preset_downloads::downloadToFile(
          *pack.archiveUrl, archive, pack.totalBytes > 0 ? std::optional(pack.totalBytes) : std::nullopt,
          [alive, key](double f) {
            if (alive) alive->setProgress(key, f);
          },
          digest, token);
      co_await std::move(fetching);
      auto unpacking = preset_downloads::extractToStaging(archive, job, token);
      staged = co_await std::move(unpacking);
      auto dropArchive = [archive] { QFile::remove(archive); };
      co_await offThread(std::move(dropArchive));
    } else {
      // A pack without an archive is put together preset by preset in a folder of its own, which
      // then takes the same path as an unpacked one.
      staged = job + QStringLiteral("/pack");
      QDir().mkpath(staged);
      auto granular = installGranular(pack, staged, key, token);
      co_await std::move(granular);
    }
    stayed();

    // Missing values are written as null, so the stamp has the same keys for every pack.
    auto orNull = [](const std::optional<QString>& s) { return s ? QJsonValue(*s) : QJsonValue(); };
    OrderedJsonObject stamp;
    // textures_key records which bundle this install uses, so uninstallPack finds it even if the
    // catalogue later names another URL.
    stamp.add(QStringLiteral("content_hash"), orNull(pack.contentHash))
        .add(QStringLiteral("textures_hash"), orNull(pack.texturesHash))
        .add(QStringLiteral("textures_key"),
             nonEmpty(pack.texturesUrl) ? QJsonValue(preset_paths::textureKey(*pack.texturesUrl))
                                        : QJsonValue())
        .add(QStringLiteral("version"), orNull(pack.version))
        .add(QStringLiteral("preset_count"), pack.presetCount)
        .add(QStringLiteral("total_bytes"), pack.totalBytes);
    // packDir() is called here, while the manager is known to be alive; the job itself gets only
    // copies.
    auto adopt = [staged, dest = packDir(slug), root, name = pack.name.toUtf8(),
                  bytes = stamp.toJson()] {
      // Both files must be in place before swapIn, because the presence of .installed is what
      // makes the pack count as installed.
      writeText(staged + QStringLiteral("/.installed"), bytes);
      writeText(staged + QStringLiteral("/.packname"), name);
      swapIn(staged, dest, root);
    };
    co_await offThread(std::move(adopt));
    stayed();

    // The pack is on disk from here on. What follows brings the single downloads, caches, texture
    // folders and the running source in line with it.
    auto absorbing = absorbSinglesIntoPack(slug);
    co_await std::move(absorbing);
    stayed();
    forgetCaches();
    auto pushing = pushTextureDirs();
    co_await std::move(pushing);
    stayed();
    auto reapplying = reapplyIfCovers(key);
    co_await std::move(reapplying);
  } catch (...) {
    failure = std::current_exception();
  }
  // Needed on success too: swapIn moved the pack out, but the job folder that held it remains.
  if (!job.isEmpty()) {
    auto drop = [job] { removeQuietly(job); };
    co_await offThread(std::move(drop));
  }
  if (!alive) co_return;
  setProgress(key, std::nullopt);
  if (failure) {
    // Rethrown only to sort it by type. A cancelled install leaves lastInstallError_ unset, so the
    // packs tab reports no failure for it.
    try {
      std::rethrow_exception(failure);
    } catch (const DownloadCancelledException&) {
      logLine(logVisualizers(), QStringLiteral("[PresetManager] install %1 cancelled").arg(slug));
    } catch (const std::exception& e) {
      lastInstallError_ = QString::fromUtf8(e.what());
      logLine(logVisualizers(), QStringLiteral("[PresetManager] install %1 FAILED: %2").arg(slug, *lastInstallError_));
    } catch (...) {
      lastInstallError_ = QStringLiteral("unknown error");
      logLine(logVisualizers(), QStringLiteral("[PresetManager] install %1 FAILED: unknown error").arg(slug));
    }
  }
  // Sent after success and failure alike, and before the rethrow, which would otherwise skip it.
  emit changed();
  if (failure) std::rethrow_exception(failure);
}

// Downloads the pack's presets one by one into `dir`, keeping their relative paths, then stores
// their catalogue ids. Any failed download throws and ends the whole install.
QCoro::Task<void> PresetManager::installGranular(PresetPack pack, QString dir, QString key,
                                                 DownloadCancelToken::Ptr token) {
  qint64 count = 0;
  QHash<QString, QString> ids;
  const QPointer<PresetManager> alive(this);
  // Every page of every folder, depth first; folders come before the presets beside them.
  QStringList pending{QString()};
  // The list starts with one empty path, the pack's root, so the body runs at least once.
  while (!pending.isEmpty()) {
    const QString folder = pending.takeFirst();
    QList<PresetInfo> presets;
    QStringList subfolders;
    qint64 offset = 0;
    for (;;) {
      if (token) token->throwIfCancelled(pack.name);
      auto browsing = QuavenDb::browsePresets(folder, pack.slug, offset);
      const PresetBrowsePage page = co_await std::move(browsing);
      const qint64 rows = page.folders.size() + page.presets.size();
      for (const PresetFolderEntry& f : page.folders) subfolders << f.path;
      presets << page.presets;
      // Folders and presets count together towards totalCount. With 120 rows in pages of 50 the
      // offsets are 0, 50 and 100, and the last 20 rows reach 120 and stop. An empty page stops as
      // well, or a total set too high would loop for ever.
      offset += rows;
      if (rows == 0 || offset >= page.totalCount) break;
    }
    // Prepending from the back keeps their order: A and B before a waiting X give B, X and then A,
    // B, X.
    for (qsizetype i = subfolders.size() - 1; i >= 0; --i) pending.prepend(subfolders[i]);
    for (const PresetInfo& p : presets) {
      if (!nonEmpty(p.downloadUrl)) continue;
      // Without a path of its own the preset goes under the folder being read: "Dancer" and "Wave"
      // give "Dancer/Wave", then "Dancer/Wave.milk". In the root no slash is put in front.
      QString rel = nonEmpty(p.path) ? *p.path
                                     : (folder.isEmpty() ? p.name : folder + QLatin1Char('/') + p.name);
      if (!preset_paths::isMilk(rel)) rel += QLatin1String(".milk");
      const QStringList segments = rel.split(QLatin1Char('/'));
      // The path is joined to `dir`, so one with "..", "." or an empty segment is skipped, not
      // downloaded. A leading slash gives an empty first segment and is caught the same way.
      if (std::any_of(segments.begin(), segments.end(), [](const QString& s) {
            return s.isEmpty() || s == QLatin1String("..") || s == QLatin1String(".");
          }))
        continue;
      auto fetching = preset_downloads::downloadToFile(*p.downloadUrl, dir + QLatin1Char('/') + rel,
                                                       std::nullopt, {}, p.sha256, token);
      co_await std::move(fetching);
      if (!alive) throw DownloadCancelledException(pack.name);
      // Keyed by the path the preset will have after the swap, not by its place in staging.
      if (p.id) ids.insert(QStringLiteral("packs/%1/%2").arg(pack.slug, rel), *p.id);
      ++count;
      if (pack.presetCount > 0) setProgress(key, double(count) / double(pack.presetCount));
    }
  }
  if (!alive) throw DownloadCancelledException(pack.name);
  // Stored only once every download has succeeded, so a broken install records no ids.
  if (!ids.isEmpty()) {
    auto caching = db().cachePmPresetIds(ids);
    co_await std::move(caching);
  }
  // Otherwise an empty folder would be stamped and count as an installed pack.
  if (count == 0)
    throw CatalogueError(QStringLiteral("granular install: no preset downloaded for ") + pack.slug);
}

// Singles that the pack now contains are dropped in favour of the pack's copy, and their database
// entries are pointed there. Singles without a counterpart stay.
QCoro::Task<void> PresetManager::absorbSinglesIntoPack(QString slug) {
  // The same sanitised name single downloads of the pack are kept under.
  const QString singles = singleDir() + QLatin1Char('/') + preset_paths::sanitize(slug);
  const QString pack = packDir(slug);
  auto find = [singles, pack] {
    QList<QPair<QString, QString>> moves;  // single -> its copy in the pack
    for (const preset_paths::MilkFile& f : preset_paths::scanMilkSized(singles)) {
      // Only the part below the singles folder is kept, slash included: <singles>/a/b.milk looks
      // for <pack>/a/b.milk.
      const QString dest = pack + f.path.mid(singles.size());
      if (QFileInfo::exists(dest)) moves.append({f.path, dest});
    }
    return moves;
  };
  const QPointer<PresetManager> alive(this);
  const auto moves = co_await offThread(std::move(find));
  for (const auto& [single, dest] : moves) {
    if (!alive) co_return;
    try {
      // The database goes first and the file last: if repathing throws, the single is still there
      // for the entries that name it.
      auto repath = db().repathPmPreset(relOf(single), relOf(dest));
      co_await std::move(repath);
      QFile::remove(single);
    } catch (const std::exception& e) {
      logLine(logVisualizers(), QStringLiteral("[PresetManager] single kept: %1 (%2)").arg(single, QString::fromUtf8(e.what())));
    }
  }
  auto tidy = [singles] {
    // Goes only when no file is left at any depth, hidden ones included; empty subfolders do not
    // hold it back.
    if (QFileInfo(singles).isDir() && !QDirIterator(singles, QDir::Files | QDir::Hidden,
                                                    QDirIterator::Subdirectories)
                                           .hasNext())
      removeQuietly(singles);
  };
  co_await offThread(std::move(tidy));
  if (alive) singleCache_.reset();
}

// The order matters: presets in playlists are copied out and the stamp is read while the pack
// folder still exists, and the bundle is judged after the folder is gone.
QCoro::Task<void> PresetManager::uninstallPack(PresetPack pack) {
  const QString slug = pack.slug;
  if (!ready_) co_return;
  if (!isValidSlug(slug)) throw CatalogueError(QStringLiteral("invalid pack slug: ") + slug);
  const QString prefix = QStringLiteral("packs/%1/").arg(slug);
  const QString singlesOfPack = singleDir() + QLatin1Char('/') + preset_paths::sanitize(slug);

  // Presets that local playlists use live on as single copies.
  auto listing = db().pmPlaylistPathsUnder(prefix);
  const QStringList used = co_await std::move(listing);
  for (const QString& rel : used) {
    const QString from = absOf(rel);
    // The pack prefix is swapped for the singles folder: for slug foo, packs/foo/a/b.milk becomes
    // a/b.milk under foo's singles.
    const QString to = singlesOfPack + QLatin1Char('/') + rel.mid(prefix.size());
    auto copy = [from, to] {
      if (!QFileInfo(from).isFile()) return false;
      QDir().mkpath(QFileInfo(to).absolutePath());
      // A single already there is used as it is; QFile::copy would refuse to overwrite it anyway.
      return QFileInfo::exists(to) || QFile::copy(from, to);
    };
    try {
      if (!co_await offThread(std::move(copy))) continue;
      auto repath = db().repathPmPreset(rel, relOf(to));
      co_await std::move(repath);
    } catch (const std::exception& e) {
      logLine(logVisualizers(), QStringLiteral("[PresetManager] kept no copy of %1: %2").arg(rel, QString::fromUtf8(e.what())));
    }
  }
  singleCache_.reset();

  std::optional<QString> texKey;
  // Has to be read before the folder is removed. The stamp names the bundle really installed; the
  // catalogue's URL is only the fallback.
  if (const auto stamp = installedStamp(slug); stamp && stamp->value(QStringLiteral("textures_key")).isString())
    texKey = stamp->value(QStringLiteral("textures_key")).toString();
  else if (nonEmpty(pack.texturesUrl))
    texKey = preset_paths::textureKey(*pack.texturesUrl);
  if (texKey && !preset_paths::isValidSlug(*texKey)) texKey.reset();  // names a folder too

  // Unlike the cleanup jobs this one may throw: if the pack cannot be removed, the bundle and the
  // active source are left alone and the caller hears of it.
  auto removing = [dir = packDir(slug)] { removeFolderTree(dir); };
  co_await offThread(std::move(removing));

  if (texKey) {
    const QString bundle = root_ + QStringLiteral("/packtex/") + *texKey;
    // Users named in the bundle, and any installed pack whose stamp names it.
    const bool usedByInstalled = texturesUsedByInstalledPacks(slug).contains(*texKey);
    auto settle = [bundle, slug, singlesOfPack, usedByInstalled] {
      try {
        QSet<QString> users = readUsers(bundle);
        users.remove(slug);
        // Single presets kept from this pack, including those copied above, may still need its
        // textures, so they hold the bundle just as another pack does.
        const bool keep = !users.isEmpty() || usedByInstalled || preset_paths::hasMilk(singlesOfPack);
        if (keep) {
          // The list cannot be written into a folder that does not exist, so a missing bundle is
          // passed over.
          if (QFileInfo(bundle).isDir()) writeUsers(bundle, users);
          return false;
        }
        if (QFileInfo(bundle).exists()) removeFolderTree(bundle);
        return true;
      } catch (const std::exception& e) {
        // The pack itself is already gone, so trouble with the textures is logged and the
        // uninstall goes on.
        logLine(logVisualizers(), QStringLiteral("[PresetManager] textures of %1: %2").arg(slug, QString::fromUtf8(e.what())));
        return false;
      }
    };
    if (co_await offThread(std::move(settle))) {
      orphanTexCache_.reset();
      auto pushing = pushTextureDirs();
      co_await std::move(pushing);
    }
  }

  // A source that plays the removed pack, or a folder of it, falls back to the bundled presets.
  // The slash keeps slug foo from matching packdir:foobar/x.
  const QString active = activeSource();
  if (active == QStringLiteral("pack:") + slug ||
      active.startsWith(QStringLiteral("packdir:") + slug + QLatin1Char('/'))) {
    auto applying = applySource(QStringLiteral("bundled"), true);
    co_await std::move(applying);
  } else {
    auto reapplying = reapplyIfCovers(QStringLiteral("pack:") + slug);
    co_await std::move(reapplying);
  }
  emit changed();
}
