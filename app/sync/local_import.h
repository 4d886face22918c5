#pragma once
// Local import: picked files, a picked folder or archives are copied into the local imports
// tree ("local" in the application-support folder), archives unpacked into folders of their
// own (marked with ".import_src"), companion files brought along, what an M3U playlist lists
// grouped into an album, and every playable file registered in the library in one
// transaction. The user's source files are never changed. Sameness is decided by content:
// a different file of a taken name arrives as "name (2).ext", and nothing already in the
// tree is ever replaced. Errors are collected per item; an import always goes on.
//
// LocalImporter works synchronously (disk, the extraction thread, a blocking batch on the
// library): never on the UI thread. importLocalFiles / importLocalFolder run it on a pool
// thread inside a long local operation and answer on the UI thread.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

#include "persistence/local_files.h"
#include "persistence/sqlite_db.h"
#include "sync/local_ops.h"

class ImportStaging;
class LocalDb;

struct LocalImportResult {
  int imported = 0;    // tracks written
  int albums = 0;      // albums added to the library
  int skipped = 0;     // hidden picked files, and copied or listed files that are not audio
  QStringList errors;  // "what: error", in order
  QHash<QString, QString> destinations;  // picked source -> copy (or an archive's folder)
};

struct LocalImportPendingTrack {
  QString path, relPath, origin, format;
  std::optional<QString> album, artist, title;
  std::optional<int> position;
};
struct LocalImportPendingAlbum {
  QString name, anchorPath;
};
struct LocalImportM3uPlan {
  QList<LocalImportPendingTrack> tracks;
  QList<LocalImportPendingAlbum> albums;
};

// <application support>/local; not created here.
QString localImportsDir();
// The audio format of a file by its extension, or the part before the first dot (mod.Tune);
// none for a hidden file or one that is not audio.
std::optional<QString> localAudioFormatOf(const QString& path);
// Whether other (a file name) belongs with owner: owner's name plus an extension, the same
// name with another extension, or the sample file of a two-file Amiga format.
bool localImportCompanionClaims(const QString& owner, const QString& other);

using PlayTest = std::function<bool(const QString& path)>;
LocalImportM3uPlan applyM3uAlbums(const QList<LocalImportPendingTrack>& audio,
                                  const QList<LocalImportPendingTrack>& others,
                                  const QStringList& m3uPaths, const PlayTest& canPlay);

// The artwork of a music file among its folder's files (names), if any; any thread.
using ArtworkFromListing = std::optional<QString> (*)(const QStringList& listing,
                                                      const QString& musicFile);

// What an import uses beyond the disk.
struct LocalImportServices {
  QString root;  // the imports tree
  localdb::AppRoots roots;
  // The engine's play test for playlist entries that are not audio by name; absent: none is
  // promoted.
  PlayTest canPlay;
  // The artwork of a music file among its folder's files; absent: none.
  std::function<std::optional<QString>(const QStringList& listing, const QString& musicFile)>
      artworkFromListing;
  // Runs the registration in one transaction; absent: nothing is registered.
  std::function<void(const std::function<void(sqlite3*)>& batch)> runBatch;
  bool recordForAccount = false;  // an account token is stored
  std::function<void(LocalOpPhase, std::optional<int> total)> phase;
  std::function<void(int done)> progress;
  const std::atomic_bool* cancel = nullptr;

  // The library database, the calling thread's engine, the LocalOps record, the artwork
  // lookup given; read on the UI thread.
  static LocalImportServices standard(LocalDb* db, ArtworkFromListing artwork);
};

class LocalImporter {
public:
  explicit LocalImporter(LocalImportServices services);
  LocalImportResult importFiles(const QStringList& paths);
  LocalImportResult importFolder(const QString& folder);

private:
  struct Found {
    QList<LocalImportPendingTrack> audio, others;
    QStringList m3us;
  };
  // Unpacks the archive into its folder below extractRoot, staged; answers the folder's
  // place in the tree.
  std::optional<QString> importArchive(const QString& archive, const QString& extractRoot,
                                       LocalImportResult& result, ImportStaging& staging);
  void add(Found& found, const QString& path, const QString& origin, const QString& relRoot,
           LocalImportResult* countSkipped);
  // False when the rows could not be written (the batch was rolled back).
  bool registerAll(const LocalImportM3uPlan& plan, LocalImportResult& result);
  // Registers the plan; the staged copies stay in the tree when it is written, else leave it.
  void finish(ImportStaging& staging, const LocalImportM3uPlan& plan, LocalImportResult& result);
  void phase(LocalOpPhase p, std::optional<int> total = std::nullopt) const;
  void progress(int done) const;

  LocalImportServices s_;
};

// At start, on a pool thread: the staging folders of imports that ended midway go, with the
// copies they moved into the tree unless the library holds rows for them (ImportStaging).
QFuture<int> sweepUnfinishedImports(LocalDb* db);

// artwork: the lookup of the imported music's artwork (none: no artwork is looked up).
QCoro::Task<LocalImportResult> importLocalFiles(ArtworkFromListing artwork, QStringList paths);
QCoro::Task<LocalImportResult> importLocalFolder(ArtworkFromListing artwork, QString folder);
// The one message a picker-started import shows.
QString localImportReportText(const LocalImportResult& result);
