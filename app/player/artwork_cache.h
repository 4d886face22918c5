#pragma once
// ArtworkCache: turns an artwork reference (a remote address, optionally with the album it
// belongs to or the local music file it accompanies) into a file on disk and keeps that
// file fresh. It answers from memory, then from disk, else downloads in the background;
// finds sidecar, folder and embedded pictures of local music; revalidates each remote
// picture once per run; and publishes `generation`, bumped whenever stored artwork may have
// changed, which every artwork view follows.
//
// One instance for the process, on the UI thread. Disk work runs on a small pool of its
// own, network work is asynchronous; the files are the only durable state. A download or
// revalidation is kept only when it is a complete 200 answer that reads as a picture of an
// artwork format (never an error page), and it lands by an atomic rename, so a crash or a
// second writer never leaves a truncated file. Only http and https addresses are fetched.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace catalogue_net {
struct Completion;
}

class ArtworkCache : public QObject {
  Q_OBJECT
public:
  // Image extensions in the order that decides which file wins; the default is the first.
  static const QStringList& imageExtensions();

  static ArtworkCache& instance();

  // <cache folder>/artwork holds the shared cache; the default cache folder is the
  // application's. Tests point it at a temporary folder.
  QString cacheRoot() const { return cacheRoot_; }
  void setCacheRoot(const QString& dir);
  QString artworkFolder() const;

  // A path that exists now, or none while a download was started (wait with awaitDownload).
  // priority: download at once, without the host's queue, and revalidate a cached copy.
  QCoro::Task<std::optional<QString>> getPath(QString url, QString album, bool priority,
                                              QString albumDir, QString localFilePath = {});
  // Waits for the download of url in flight (at most timeoutMs when >= 0), then answers
  // what is known for url.
  QCoro::Task<std::optional<QString>> awaitDownload(QString url, int timeoutMs = -1);
  std::optional<QString> localPathFor(const QString& url);  // synchronous: one stat

  QCoro::Task<std::optional<QString>> findLocalArtwork(QString musicFile);
  QCoro::Task<std::optional<QString>> findEmbeddedArtwork(QString musicFile);
  QCoro::Task<std::optional<QString>> findFolderArtwork(QString folder);

  // Forgets and deletes every file holding this reference's artwork; bumps generation.
  QCoro::Task<void> invalidate(QString url, QString album, QString localFilePath, QString albumDir);
  // Forgets what is known about one local image file (its folder's listing included).
  void forgetLocalFile(const QString& imagePath);
  // Empties the shared cache folder; answers how many files went.
  QCoro::Task<int> clearCache();

  int generation() const { return generation_; }
  void bumpGeneration();

  // The file of a track's embedded picture (<cache>/artwork/embedded_<hash>.png or .jpg by
  // the picture's MIME type), and the writer of it: writes the bytes when no such file
  // exists and they read as a picture; answers the file, or none.
  QString embeddedArtworkPath(const QString& musicFile, const QString& mime) const;
  QCoro::Task<std::optional<QString>> storeEmbeddedArtwork(QString musicFile, QByteArray bytes,
                                                           QString mime);

  // ---- the rules, without state (any thread) ----
  // The extension an address's path ends in, among the image extensions; "jpg" otherwise.
  static QString extensionFor(const QString& url);
  // Where the artwork of a reference lives: the album's artwork file, the music file's
  // sidecar, or the shared cache (cacheRoot/artwork/<sha1 of url>.<ext>).
  static QString targetPath(const QString& url, const QString& album, const QString& albumDir,
                            const QString& localFilePath, const QString& cacheRoot);
  // The first existing file of target's folder and stem with any image extension.
  static std::optional<QString> findOnDisk(const QString& target);
  // Plain files directly inside a folder (links and folders left out), sorted by name.
  static QStringList listFolder(const QString& folder);
  static std::optional<QString> localArtworkFromListing(const QStringList& listing,
                                                        const QString& musicFile);
  static std::optional<QString> folderArtworkFromListing(const QStringList& listing,
                                                         const QString& folderName);
  static std::optional<QString> artNamed(const QStringList& listing, const QString& stem);
  // Renames old-style sidecars (Tune.jpg) below root to new-style ones (Tune.mod.jpg);
  // false when root could not be read.
  static bool migrateArtworkSidecarNames(const QString& root);
  // Start-up's one-time form: skipped when supportDir holds ".artwork_names_v2"; writes it
  // after a successful run, so a failed run is tried again at the next start.
  static bool migrateArtworkNamesOnce(const QString& supportDir, const QString& onlineRoot);

signals:
  void generationChanged(int generation);
  // A file or address whose decoded pictures must be dropped from memory.
  void evicted(const QString& key);
  void downloadEnded(const QString& url);

private:
  ArtworkCache();
  struct Listing {
    qint64 takenMs = 0;
    QStringList files;
  };
  QCoro::Task<QStringList> listDir(QString folder);
  QCoro::Task<void> runDownload(QString url, QString target, bool priority, quint64 ticket);
  QCoro::Task<void> revalidate(QString url, QString path);
  void dropListingOf(const QString& file);

  QString cacheRoot_;
  QHash<QString, QString> resolved_;
  QHash<QString, quint64> inFlight_;  // address -> ticket of its download
  // Completed and replaced whenever a download ends; what awaitDownload waits on.
  std::shared_ptr<catalogue_net::Completion> downloadsEnded_;
  QSet<QString> refreshing_;
  QHash<QString, std::shared_ptr<catalogue_net::Completion>> hostGates_;
  QSet<QString> revalidated_;
  QHash<QString, Listing> listings_;
  quint64 nextTicket_ = 1;
  int generation_ = 0;
};
