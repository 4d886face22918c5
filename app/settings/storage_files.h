#pragma once
// What the storage page measures, lists and deletes: the five categories of files the
// application keeps, their folders, and the deletions, which never reach outside the
// category's own folder whatever a listing or the database says (canonical paths are
// compared, links are never followed). The walks and deletions are plain functions for a
// pool thread; the operations that also touch the player and the database are tasks for
// the UI thread that run the disk work off it. No widgets.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class LocalFileHost;

enum class StorageKind { downloads, localImports, soundfonts, presets, artwork };

struct CategoryStat {
  qint64 files = 0;
  qint64 bytes = 0;
  bool operator==(const CategoryStat&) const = default;
};

struct StorageEntry {
  QString path;
  QString name;  // relative to the category's folder (album ids of downloads named)
  qint64 size = 0;
};

// The folders of the categories.
struct StorageFolders {
  QString downloads;     // "online" under the online library's base folder
  QString localImports;  // the imports folder
  QString soundfonts;    // quaven_data/soundfonts
  QString projectm;      // quaven_data/projectm (only its four user sub-folders count)
  QString artwork;       // "artwork" under the cache folder
  static StorageFolders standard();
  // The folders measured and listed for a kind (presets: the four sub-folders).
  QStringList foldersOf(StorageKind kind) const;
  // The folder a deletion of the kind must stay inside.
  QString rootOf(StorageKind kind) const;
};

inline const QStringList kPresetSubfolders = {QStringLiteral("packs"), QStringLiteral("packtex"),
                                              QStringLiteral("single"), QStringLiteral("user")};

namespace storagefiles {

// Files below folder (links not followed), counted with their sizes; 0/0 when it is missing.
CategoryStat statDir(const QString& folder);
// Every file below the folders (links not followed), named relative to its own folder, the
// names' segments that are album ids replaced by the album's name; sorted by name without
// regard to case.
QList<StorageEntry> listFiles(const QStringList& folders, const QHash<QString, QString>& albumNames);
// The entries whose lower-cased name holds the trimmed, lower-cased filter (all for none).
QList<StorageEntry> filtered(const QList<StorageEntry>& entries, const QString& filter);

// Whether path may be deleted as part of root: it lies strictly inside root once both are
// made canonical (its folder resolved; the file itself may be a link, which is removed, never
// followed), and it is written without "." or ".." segments.
bool isInside(const QString& path, const QString& root);
// Deletes a file inside root; false (and nothing deleted) when it is outside, missing or
// cannot be removed.
bool removeFileInside(const QString& path, const QString& root);
// Removes a folder inside root (strictly) with everything in it, links removed, not
// followed; false when refused or something stayed.
bool removeTreeInside(const QString& folder, const QString& root);
// Removes everything inside folder, the folder itself kept; it must be root or lie in it.
bool clearFolderInside(const QString& folder, const QString& root);

// The selection of a category page deleted: the host's player lets go of each file first
// (downloads and imports; none: it is not asked), then the files go (those outside the category's folder are
// refused and kept), then, in one batch of database writes, each deleted file's tracks and,
// for imports, every library reference of it (each subsong's, favourites with them, the
// removal recorded for the account when a token is held). Answers the paths deleted.
QCoro::Task<QStringList> deleteSelection(StorageKind kind, QStringList targets,
                                         StorageFolders folders, LocalFileHost* host);

}  // namespace storagefiles
