#pragma once
// Library identity and presence: which file paths may become library entries and under
// which reference id, the run's record of rewritten ids, and bulk file-presence checks
// (on a worker thread, cached for 5 s). Everything but the disk checks runs on the UI
// thread; the dialogs and the import are the caller's, passed in as hooks.

#include "persistence/library_items.h"
#include "persistence/track_record.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

enum class LibraryRefKind { catalogue, durableImport, download, ephemeral };
enum class LibraryRefRefusal { noCatalogueId, fileGone };

struct LibraryRefAccepted {
  QString refId;
};
struct LibraryRefNeedsImport {
  QString path;
  QString importSource;
  qint64 subsongIndex = 0;
  bool sourceIsArchive() const { return importSource != path; }
};
struct LibraryRefRefused {
  LibraryRefRefusal refusal;
};
using LibraryRefDecision =
    std::variant<LibraryRefAccepted, LibraryRefNeedsImport, LibraryRefRefused>;

// Process-wide roots, set once at start (each none when it could not be computed).
struct LibraryRoots {
  std::optional<QString> importsRoot, localRoot, onlineRoot, archivesRoot;
};
void setLibraryRoots(const LibraryRoots& roots);
const LibraryRoots& libraryRoots();
// imports = appSupport/local; online/local under the catalogue base folder; archives in the cache.
void initLibraryRoots(const std::optional<QString>& catalogueBaseDir);

bool libraryRefIsPath(const QString& text);
LibraryRefKind libraryRefKind(const QString& refId);

// What deciding needs from the rest of the system.
struct LibraryRefEnv {
  std::function<QList<TrackRecord>(const QString& filePath)> tracksForFile;  // ordered by subsong
  std::function<bool(const QString& path)> fileExists;
  std::function<std::optional<QString>(const QString& cacheKey)> archiveForCacheKey;
};
LibraryRefDecision resolveLibraryRefForAdd(const QString& refId, const LibraryRefEnv& env);

// The screens' part of ensureLibraryRefForAdd.
struct LibraryAddHooks {
  std::function<bool()> stillMounted;
  std::function<void(LibraryRefRefusal)> showRefusal;
  std::function<QCoro::Task<bool>(bool sourceIsArchive)> confirmImport;
  // Imports the source; answers the imported location of source, or none (the import
  // has then shown its own report).
  std::function<QCoro::Task<std::optional<QString>>(QString source)> importSource;
};
QCoro::Task<std::optional<QString>> ensureLibraryRefForAdd(QString refId, LibraryRefEnv env,
                                                           LibraryAddHooks hooks);

// Where path ended up when source was imported to dest.
std::optional<QString> movedImportPath(const std::optional<QString>& dest, const QString& path,
                                       const QString& source);

void recordLibraryRefRewrite(const QString& from, const QString& to);
std::optional<QString> forgetLibraryRefRewrite(const QString& to);
QString libraryRefRewrite(const QString& refId);
void clearLibraryRefRewrites();

// File presence with a 5-second cache shared by the whole process.
class LibraryPresence {
public:
  static LibraryPresence& shared();
  using Checker = std::function<QSet<QString>(QStringList paths)>;  // returns the missing ones

  QCoro::Task<QSet<QString>> missingPaths(QStringList paths);
  QCoro::Task<QSet<QString>> presentPaths(QStringList paths);
  // Ids of local library items whose file (or every file of a local album) is missing.
  // albumPaths: local album item id -> its file paths (from the database).
  QCoro::Task<QSet<QString>> missingLocalLibraryRefs(QList<LibraryItem> items,
                                                     QHash<QString, QStringList> albumPaths);
  QCoro::Task<QSet<QString>> missingLocalTrackFiles(QList<TrackRecord> tracks);
  void invalidate();

private:
  template <class> friend struct TestAccess;
  QHash<QString, bool> presence_;
  std::optional<qint64> stampMs_;
  Checker checker_;
};

enum class ElsewhereLabel { onAnotherDevice, fileMissing };
// From "account.has_email": never set or true -> on another device; false -> file missing.
ElsewhereLabel libraryElsewhereLabel(const std::optional<bool>& accountHasEmail);
