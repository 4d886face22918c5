/*
 * Writes library changes for a track to the local database and, when an account is signed in,
 * queues the matching records for sync. An addition should start with ensureAddableRef, whose
 * answer is the reference to give setTrackInLibrary; a removal answers the taken item, which
 * restoreTrackInLibrary needs to put it back. Both writers first learn whether to record, then
 * make the change and its record in one runBatchWrites call, and nudge the sync service once that
 * call has finished. The other functions only look things up.
 */
#include "player/player_library_actions.h"

#include <QHash>

#include <QFileInfo>

#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "persistence/library_identity.h"
#include "platform/app_log.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/local_files.h"
#include "persistence/user_settings.h"
#include "sync/library_outbox.h"
#include "sync/sync_service.h"

namespace playeroptions {

// The name must match a key exactly, case included: "fluidlite" finds the title "FluidLite", while
// "FluidLite" finds none. The table is built on the first call and kept.
std::optional<QString> engineSettingsTitle(const QString& backend) {
  static const QHash<QString, QString> pages = {
      {QStringLiteral("libopenmpt"), QStringLiteral("libopenmpt")},
      {QStringLiteral("libxmp"), QStringLiteral("libxmp")},
      {QStringLiteral("libgme"), QStringLiteral("libgme")},
      {QStringLiteral("nsfplay"), QStringLiteral("nsfplay")},
      {QStringLiteral("gbsplay"), QStringLiteral("gbsplay")},
      {QStringLiteral("fluidlite"), QStringLiteral("FluidLite")},
      {QStringLiteral("mt32"), QStringLiteral("Munt (mt32emu)")},
      {QStringLiteral("gsf"), QStringLiteral("libgsf (VBA)")},
      {QStringLiteral("uade"), QStringLiteral("UADE")},
      {QStringLiteral("libsidplayfp"), QStringLiteral("libsidplayfp")},
      {QStringLiteral("adplug"), QStringLiteral("AdPlug")},
      {QStringLiteral("highlyexp"), QStringLiteral("Highly Experimental")},
      {QStringLiteral("libvgm"), QStringLiteral("libvgm")},
  };
  const auto it = pages.constFind(backend);
  if (it == pages.constEnd()) return std::nullopt;
  return *it;
}

// Looks at the text of the path and not at the disk: "/music/online/a.mod" counts, "online/a.mod"
// does not, as it lacks the leading slash.
bool isDownloadedFile(const QString& path) { return path.contains(QLatin1String("/online/")); }

bool offersRedownload(const QString& path, const QString& onlineId) {
  return isDownloadedFile(path) && !onlineId.isEmpty();
}

namespace {

// Turns an empty text into none, so that an unknown artist or album is not passed on as an empty
// value.
std::optional<QString> nonEmpty(const QString& s) {
  if (s.isEmpty()) return std::nullopt;
  return s;
}

libraryoutbox::TrackTexts textsOf(const LibraryTrackFields& f) {
  libraryoutbox::TrackTexts texts;
  texts.title = nonEmpty(f.title);
  texts.artist = nonEmpty(f.artist);
  texts.album = nonEmpty(f.album);
  return texts;
}

QCoro::Task<bool> recordsForAccount() {
  // The settings can come back null; then, as without a token, the library is still written but
  // nothing is recorded for sync.
  const UserSettings* us = co_await UserSettings::whenAccountLoaded();
  co_return us && us->hasAuthToken();
}

}  // namespace

QCoro::Task<std::optional<localdb::TakenLibraryItem>> setTrackInLibrary(LocalDb* db, QString refId,
                                                                        bool add,
                                                                        LibraryTrackFields f) {
  // Settled before the batch, because the function given to runBatchWrites is not a coroutine and
  // cannot wait for the account.
  const bool record = co_await recordsForAccount();
  const localdb::AppRoots roots = localdb::standardAppRoots();
  QCoro::Task<std::optional<localdb::TakenLibraryItem>> batch =
      db->runBatchWrites([=](sqlite3* c) -> std::optional<localdb::TakenLibraryItem> {
        // A removal is recorded before the row goes: it names the key stored on the row, the
        // one its addition was sent with.
        if (!add) {
          if (record) libraryoutbox::recordTrackMembership(c, roots, refId, false, textsOf(f));
          return localdb::takeFromLibrary(c, QStringLiteral("track"), refId);
        }
        localdb::AddToLibrary item;
        item.type = QStringLiteral("track");
        item.refId = refId;
        // The name is passed even when empty; the optional fields below become none instead.
        item.name = f.title;
        item.artist = nonEmpty(f.artist);
        item.album = nonEmpty(f.album);
        item.albumId = nonEmpty(f.albumId);
        item.artworkUrl = nonEmpty(f.artworkUrl);
        item.filename = nonEmpty(f.filename);
        localdb::addToLibrary(c, item);
        if (record) libraryoutbox::recordTrackMembership(c, roots, refId, true, textsOf(f));
        return std::nullopt;
      });
  std::optional<localdb::TakenLibraryItem> taken = co_await std::move(batch);
  // Not reached when the batch throws, so a failed write causes no nudge.
  if (record) SyncService::nudgeIfStarted();
  co_return taken;
}

QCoro::Task<void> restoreTrackInLibrary(LocalDb* db, localdb::TakenLibraryItem taken,
                                        LibraryTrackFields f) {
  const bool record = co_await recordsForAccount();
  const localdb::AppRoots roots = localdb::standardAppRoots();
  QCoro::Task<void> batch = db->runBatchWrites([=](sqlite3* c) {
    localdb::restoreToLibrary(c, taken);
    if (!record) return;
    const QString refId = taken.item.value(QStringLiteral("ref_id")).toString();
    // A missing flag reads as 0, so the track is then recorded as no favourite.
    const bool favourite = taken.item.value(QStringLiteral("is_favorite")).toInt() == 1;
    libraryoutbox::recordTrackRestored(c, roots, refId, textsOf(f), favourite);
  });
  co_await std::move(batch);
  if (record) SyncService::nudgeIfStarted();
}

QCoro::Task<std::optional<QString>> ensureAddableRef(LocalDb* db, QString refId,
                                                     std::function<bool()> stillMounted) {
  const QString path = splitLibraryRefId(refId).path;
  QList<TrackRecord> tracks;
  bool exists = false;
  // For a reference that is not a path, the list stays empty and exists stays false, without a
  // query or a look at the disk.
  if (libraryRefIsPath(refId)) {
    QCoro::Task<QList<TrackRecord>> rows = db->getTracksForFile(path);
    tracks = co_await std::move(rows);
    auto probe = [path] { return QFileInfo::exists(path); };
    exists = co_await offThread(std::move(probe));
  }
  LibraryRefEnv env;
  // These callbacks cannot wait, so they return the answers gathered above and ignore their
  // argument.
  env.tracksForFile = [tracks](const QString&) { return tracks; };
  env.fileExists = [exists](const QString&) { return exists; };
  LibraryAddHooks hooks;
  hooks.stillMounted = std::move(stillMounted);
  // A refusal is only logged here; the caller learns of it from the empty answer.
  hooks.showRefusal = [refId](LibraryRefRefusal) {
    logLine(logPlayer(), QStringLiteral("[player] library: refused ") + refId);
  };
  QCoro::Task<std::optional<QString>> ensured = ensureLibraryRefForAdd(refId, env, hooks);
  co_return co_await std::move(ensured);
}

QCoro::Task<QSet<QString>> knownCatalogueArtists(QStringList names, ArtistLookup lookup) {
  if (!lookup) {
    lookup = [](QString name) -> QCoro::Task<QStringList> {
      QStringList found;
      QCoro::Task<QList<Artist>> answer = QuavenDb::fetchArtists(name);
      for (const Artist& a : co_await std::move(answer)) found << a.name;
      co_return found;
    };
  }
  QSet<QString> known;
  for (const QString& name : names) {
    // The try stands inside the loop, so one failed lookup does not lose the names already found
    // or still to come.
    try {
      QCoro::Task<QStringList> answer = lookup(name);
      for (const QString& found : co_await std::move(answer)) {
        if (found.compare(name, Qt::CaseInsensitive) == 0) {
          // Inserts the spelling that was asked for, not the catalogue's: if "abc" finds "ABC",
          // the set holds "abc", and the caller can test it with its own names.
          known.insert(name);
          break;
        }
      }
    } catch (const std::exception&) {
      // that name stays plain text
    }
  }
  co_return known;
}

}  // namespace playeroptions
