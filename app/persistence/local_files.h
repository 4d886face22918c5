#pragma once
// Rows of the library database tied to files on disk: downloads, local imports, album
// files, moves and deletions of paths, the album_materialised and download_sources
// tables. Plain functions over a connection (LocalDb's worker, or tests); the disk
// checks they need come in as functions so tests can script them.
//
// Paths compare exactly and case-sensitively everywhere: prefixes use a binary range,
// never LIKE (which ignores ASCII case).

#include "persistence/sqlite_db.h"
#include "persistence/track_record.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <functional>
#include <optional>

namespace localdb {

// The two folders that stored relative paths are taken against.
struct AppRoots {
  QString documentsDir;
  QString appSupportDir;
  QString downloadFolder() const { return documentsDir + QStringLiteral("/online"); }
  QString importsFolder() const { return appSupportDir + QStringLiteral("/local"); }
};
// The application's own folders: its support folder and the documents folder inside it.
AppRoots standardAppRoots();

using ExistsFn = std::function<bool(const QString&)>;
bool regularFileExists(const QString& path);
// The part after the last slash (all of p without one), and the part before it (empty).
QString lastComponent(const QString& p);
QString folderOf(const QString& path);

// Whether path is root itself or lies below it (exact, case-sensitive).
bool pathIsWithin(const QString& path, const QString& root);
// The path relative to the documents folder, else the application-support folder.
std::optional<QString> relPathOf(const AppRoots& roots, const std::optional<QString>& path);
std::optional<QString> relPathOfTrack(sqlite3* db, const AppRoots& roots, const QString& trackId);
// Joins a relative path that came from outside (the account, a playlist row) to root.
// None for an empty or absolute path, a ".." segment, or a result (links resolved)
// outside root.
std::optional<QString> safeJoin(const QString& root, const QString& relPath);
// Whether path lies (links resolved) inside the documents or application-support folder.
bool isWithinAppRoots(const AppRoots& roots, const QString& path);

// A root with its real path resolved once, for callers that join or check many paths
// against the same roots in one go (a playlist read); the forms above resolve the root
// on every call. Holds a snapshot: build a new one when the roots may have changed.
struct ResolvedRoot {
  explicit ResolvedRoot(const QString& root);
  QString path;  // without trailing slash; empty for no root
  QString real;  // links resolved
  // p with links resolved as far as it exists; folders are resolved once per snapshot.
  QString realPathOf(const QString& p) const;

private:
  mutable QHash<QString, QString> realDirs_;  // folder -> real path, "" when not a folder
};
struct ResolvedAppRoots {
  explicit ResolvedAppRoots(const AppRoots& roots);
  ResolvedRoot documents, appSupport;
};
std::optional<QString> safeJoin(const ResolvedRoot& root, const QString& relPath);
bool isWithinAppRoots(const ResolvedAppRoots& roots, const QString& path);

QString readableRelPath(const QString& relPath, const QHash<QString, QString>& displayNames);

// Map of lower-cased file name -> absolute path of the files below the imports folder
// whose name occurs once there. Built on first use; not refreshed.
class ImportsIndex {
public:
  explicit ImportsIndex(QString importsFolder) : folder_(std::move(importsFolder)) {}
  std::optional<QString> find(const QString& fileName);
  void reset() {
    built_ = false;
    map_.clear();
  }

private:
  QString folder_;
  bool built_ = false;
  QHash<QString, QString> map_;
};
QString expectedPathFor(const AppRoots& roots, ImportsIndex& index, const QString& fileName,
                        const std::optional<QString>& relPath,
                        const ExistsFn& exists = regularFileExists);

using PresentFn = std::function<QSet<QString>(const QStringList&)>;
QList<QPair<QString, TrackRecord>> getDownloadedTracks(sqlite3* db, const AppRoots& roots,
                                                       const PresentFn& present);
qint64 countDownloadedTracks(sqlite3* db, const AppRoots& roots, const PresentFn& present);
QList<QPair<QString, TrackRecord>> getLocalImports(sqlite3* db);
qint64 countLocalImports(sqlite3* db);
QHash<QString, QStringList> filePathsForLocalAlbums(sqlite3* db, const QSet<QString>& albumNames);
QStringList filePathsForOnlineIdPrefix(sqlite3* db, const QString& prefix);
QStringList albumCachedFilePaths(sqlite3* db, const std::optional<QString>& albumId,
                                 const std::optional<QString>& albumName);
QHash<QString, QString> albumNamesById(sqlite3* db);
bool hasLocalAlbum(sqlite3* db, const QString& albumName);
bool hasLocalAlbumByName(sqlite3* db, const QString& albumName);
void removeStaleImportEntry(sqlite3* db, const QString& refId);

// Deletes the rows of path and of everything below it; runs in the caller's open
// transaction when there is one, else in its own. Returns the tracks rows deleted.
int deleteEntriesUnderPath(sqlite3* db, const QString& path, bool keepUserState = false);
// After a local import was moved on disk; root is the folder of stored relative paths.
void rewriteLocalPathPrefix(sqlite3* db, const QString& oldPath, const QString& root,
                            bool isDirectory, const QString& newPath);
// Deletes the other rows of (onlineId, subsong) whose file is gone; returns how many.
int pruneMissingDuplicates(sqlite3* db, const QString& onlineId, qint64 subsong,
                           const QString& keepPath, const ExistsFn& exists = regularFileExists);

void markAlbumMaterialised(sqlite3* db, const QString& albumId, qint64 trackCount);
bool isAlbumMaterialised(sqlite3* db, const QString& albumId);
void clearAlbumMaterialised(sqlite3* db);
int pruneStaleAlbumMaterialised(sqlite3* db);

std::optional<QString> getDownloadSourceUrl(sqlite3* db, const QString& onlineId);
void setDownloadSourceUrl(sqlite3* db, const QString& onlineId, const QString& url);
void clearDownloadSourceUrl(sqlite3* db, const QString& onlineId);

// "(col = ? OR (col >= ? AND col < ?))" and its parameters: path and everything below it.
QString pathOrBelowClause(const QString& column);
Params pathOrBelowParams(const QString& path);

}  // namespace localdb
