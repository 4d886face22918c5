#pragma once
// The library pull's work on the library database, as plain functions over a connection
// (run on LocalDb's worker, in transactions of a few hundred rows, or by tests on a
// connection directly): the arbitration of queued changes against the account's, applying
// account songs, files outside the catalogue and albums to library_items, the removal of
// items the account no longer lists, the drift test, and the display metadata of account
// songs. Subsong references are normalised on both sides (a reference "<id>#2" and the
// account's id with subsong 2 are one item), so that no item is removed or reported as
// drift at every run.

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>

#include "catalogue/library_records.h"
#include "persistence/local_files.h"
#include "persistence/sqlite_db.h"

namespace libraryapply {

inline constexpr int kMintBudget = 40;

// A queued local change wins over the account's version of the item when it is not older.
// clockOffsetSecs corrects the device's clock to the service's (0 when unknown). An older
// change is deleted (and logged in `logs`).
struct ArbitrationItem {
  QString itemType;
  std::optional<QString> itemId;
  std::optional<QString> extKey;
  qint64 subsong = 0;
};
bool arbitrate(sqlite3* db, const ArbitrationItem& item, const ServiceTime& accountAt,
               qint64 clockOffsetSecs, QStringList& logs);

struct MintCandidate {
  QString songId;
  qint64 subsong = 0;
  ServiceTime updatedAt;
};

// What applying songs gathers across chunks of one pull.
struct SongPass {
  bool outboxEmpty = true;
  qint64 clockOffsetSecs = 0;
  QList<MintCandidate> candidates;
  std::optional<ServiceTime> heldAt;
  std::optional<ServiceTime> newest;
  QStringList logs;
  QStringList fabricatedKeys;
};

// Applies account songs (catalogue songs and files outside the catalogue) and caches their
// display metadata.
void applySongs(sqlite3* db, const localdb::AppRoots& roots, localdb::ImportsIndex& imports,
                std::span<const UserLibrarySong> songs, SongPass& pass);
void applyAlbums(sqlite3* db, const QList<UserLibraryAlbum>& albums, SongPass& pass);

// The name of a library entry (title, file name or track title; "?" when none).
QString libraryEntryName(const UserLibrarySong& song, const QString& refId,
                         const std::optional<QString>& trackFilePath,
                         const std::optional<QString>& trackTitle);
// A snapshot whose file name has no extension and equals its title: a title, not a file.
bool isTitleShapedKey(const PlaylistExtRef& snapshot);

// Removes library items the account no longer lists; the number removed. Nothing is
// removed on an empty list, and no local file while the account lists no local-file entry.
// Items added before keptBeforeSecs (the library kept unpublished at a sign-out) were never
// the account's and stay.
int reconcileRemovals(sqlite3* db, const localdb::AppRoots& roots, const QList<LibraryIdRow>& ids,
                      std::optional<qint64> keptBeforeSecs = std::nullopt);
// Whether the account holds what this device lacks (an item, its favourite, its track row).
bool accountHasWhatWeLack(sqlite3* db, const QList<LibraryIdRow>& ids);

// The account_track_meta row of one account song.
void cacheAccountTrackMeta(sqlite3* db, const UserLibrarySong& song);

// "<catalogue id>#<subsong>" of an application song reference and a subsong.
QString songKey(const QString& id, qint64 subsong);

}  // namespace libraryapply
