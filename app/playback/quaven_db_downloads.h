/*
 * Gives the player core an object to call where the catalogue client offers static functions. Most
 * overrides pass straight through, while progress() and routine() open the two members that hold
 * state for screens to observe. A failure travels as an exception_ptr: classifyFailure describes
 * it, and resolveReplacement may find another song for it.
 */
#pragma once
// QuavenDbDownloads: the download road of the catalogue client (QuavenDb) as the player
// core's CatalogueDownloads. It owns the download-and-play
// routine and the model of its progress. One per player core; UI thread.

#include <QObject>

#include "playback/download_and_play.h"
#include "playback/player_services.h"

// QObject has to be the first base class, as Qt's meta-object compiler requires with multiple
// inheritance.
class QuavenDbDownloads : public QObject, public CatalogueDownloads {
  Q_OBJECT
public:
  explicit QuavenDbDownloads(QObject* parent = nullptr);

  // Both pointers lead to members, so they are valid only as long as this object and must not be
  // deleted by the caller.
  DownloadProgress* progress() { return &progress_; }
  DownloadAndPlay* routine() { return &routine_; }

  QCoro::Task<QString> downloadToLibrary(SearchResult row) override;
  DownloadFailure classifyFailure(std::exception_ptr failure) override;
  QString artworkDirForRow(SearchResult row) override;
  // Takes the collection name already in lower case; no conversion is done here.
  bool collectionIsAlbumGrain(QString collectionLower) override;
  QList<SearchResult> subsongRowsFromServer(SearchResult row) override;
  QCoro::Task<int> archiveSubsongIndex(int subsongIdx, QString path, QString songId) override;
  QString localPathForRow(SearchResult row) override;
  QString rsnPathForRow(SearchResult row) override;
  QCoro::Task<void> downloadAndPlay(SearchResult row, FileReady ready) override;
  QCoro::Task<std::optional<SearchResult>> resolveReplacement(std::exception_ptr failure,
                                                              SearchResult row) override;
  QCoro::Task<std::optional<SearchResult>> refreshSongSource(SearchResult row,
                                                             QString failedUrl) override;
  void reportSong(QString songId, QString reason, std::optional<qint64> subsong,
                  QString detail) override;
  QCoro::Task<std::optional<SearchResult>> songRow(QString songId) override;
  QCoro::Task<std::optional<SearchResult>> songEntry(QString songId, QString fileName) override;
  QCoro::Task<QList<SearchResult>> ensureAlbumExtracted(QList<SearchResult> rows) override;
  QCoro::Task<QList<SearchResult>> albumTracks(QString albumId) override;
  QCoro::Task<QList<SearchResult>> playlistTracks(QString playlistId) override;
  QCoro::Task<QList<QPair<int, std::optional<qint64>>>> uadePlayableSubsongs(QString path) override;
  QCoro::Task<bool> reExtractForMissingLocalPath(QString path) override;
  QCoro::Task<void> purgeBeforeRedownload(SearchResult row, QString oldPath,
                                          QString artworkUrl) override;

signals:
  // Passed on from the routine's own message signal, which the constructor connects.
  void message(const QString& key, const QStringList& args, int seconds);

private:
  // Has to stay declared before routine_, which receives its address on construction. Members are
  // destroyed in reverse order, so the model also outlives the routine.
  DownloadProgress progress_;
  DownloadAndPlay routine_;
};
