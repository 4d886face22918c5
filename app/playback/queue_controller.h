#pragma once
// QueueController: the play queue and the transport that knows it. It owns the PlayQueue,
// starts and edits queues, turns a position into a load, arms the next entry for the
// gapless hand-off and adopts hand-offs, saves the queue on every change and restores it
// at launch (unless the previous run crashed during a load). It follows the controller's
// signals (end of track, hand-off, load results, loop mode); screens and the media session
// observe the queue through changed().
//
// Catalogue entries are downloaded through the controller's CatalogueDownloads; their
// failures are shown, reported and recovered here (a replaced song retried with its
// replacement, a vanished source refreshed once per song and run, skips and reverts), the
// next download is warmed ahead, and radio mode keeps a stream of songs drawn from seeds.
// The catalogue parts live in queue_controller_online.cpp (rows entering the queue),
// queue_controller_play.cpp (playing an entry), queue_controller_next.cpp (arming and
// prefetch) and queue_controller_radio.cpp.
//
// One per shell, owned by it; UI thread. The controller, engine, settings and persistence
// are not owned. Without the catalogue's downloads catalogue entries are not played.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>
#include <random>
#include <vector>

#include "catalogue/search_result.h"
#include "playback/player_services.h"
#include "playback/queue_model.h"

class PlayerController;
class PlayerEngine;
class QueuePersistence;
struct LibraryItem;
struct TrackLoad;

class QueueController : public QObject {
  Q_OBJECT
public:
  QueueController(PlayerController* controller, PlayerEngine* engine, QueuePersistence* persistence,
                  QObject* parent = nullptr);

  PlayQueue& queue() { return queue_; }
  const PlayQueue& queue() const { return queue_; }

  // ---- starting queues ----
  QCoro::Task<void> startLocalTrackQueue(QList<TrackRecord> tracks,
                                         std::optional<int> startIndex = std::nullopt);
  // Catalogue rows as the screens hold them: each is expanded into its queue entries here
  // (subsongs, an album's members) and only then made an entry.
  QCoro::Task<void> startAlbumQueue(QList<SearchResult> rows,
                                    std::optional<int> startIndex = std::nullopt);
  // One catalogue row into its queue rows (the server's list, the UADE metadata or the
  // engine's probe when eager, else generic numbering).
  QCoro::Task<QList<SearchResult>> subsongEntries(SearchResult row, bool eager = true);
  qint64 minSubsongMs() const;
  // Radio mode: an endless queue of songs drawn from featured albums and playlists.
  struct RadioSeed {
    QString kind;  // "album" or "playlist"
    QString id;
  };
  QCoro::Task<void> startFeaturedRadio(QList<RadioSeed> seeds);
  bool radioOn() const { return !radioSeeds_.isEmpty(); }

  // ---- editing ----
  // Local tracks of the library screens, no expansion; an idle player (nothing queued,
  // nothing loaded) starts a queue with them instead.
  QCoro::Task<void> addLocalTracks(QList<TrackRecord> tracks, bool atEnd);
  // Local tracks resolved from opened files, quietly: right after the item `after` while it
  // is queued (so that rows arriving in parts stay together), else at the end or right
  // after the current entry. Cut to the room left below the cap (the limit message once,
  // unless limitShown).
  struct Added {
    int count = 0;
    std::optional<quint64> lastUid;
    bool capped = false;
  };
  Added addOpenedTracks(QList<TrackRecord> tracks, bool atEnd,
                        std::optional<quint64> after = std::nullopt, bool limitShown = false);
  QCoro::Task<void> addRows(QList<SearchResult> rows, bool atEnd, bool silent = false);
  // One catalogue song, downloaded first (its progress and outcome shown).
  QCoro::Task<void> addSong(SearchResult row, bool atEnd);
  void removeFromQueue(const QSet<int>& indices);
  void reorderQueue(int from, int to);
  void clearQueue();
  void toggleShuffle();
  // Drops the entries that play the deleted file (or anything under the deleted folder).
  // A file or a folder was deleted from the library: the player stops if it played it, and
  // true when the queue moved it to another entry.
  QCoro::Task<bool> handleDeletedTrack(QString path);
  QCoro::Task<bool> handleDeletedAlbum(QString dir);
  // Whether an entry plays from path (or, asPrefix, from anything below it): a local
  // entry's file; a catalogue entry's local file, its place in the online library, its
  // album's RSN set, or the library's copy of its song. A failing lookup is no hit.
  QCoro::Task<bool> entryPlaysFrom(QueueItemPtr item, QString path, bool asPrefix);

  // ---- transport (queue-aware) ----
  // Play on a shown (primed) entry loads it; at the end of the queue, Play starts it anew.
  void togglePlay();
  void next();
  // Back to the previous entry, or to the start of this one after 3 s of play.
  void previous();
  void goTo(int i);
  bool hasNext() const;
  bool hasPrevious() const;
  bool canGoPrevious() const;
  // The last entry ended and nothing follows.
  bool finished() const { return finished_; }

  // ---- view ----
  QList<QueueEntry> entries() const;  // with the library's artwork and files
  int index() const { return queue_.index(); }
  bool shuffle() const { return queue_.shuffle(); }
  // "3/7" of the entry heard, none for a single entry.
  std::optional<QString> positionLabel() const;

  // ---- playing ----
  QCoro::Task<void> playAt(int i, std::optional<int> revertTo = std::nullopt);
  void playNext();
  void playPrev();
  QCoro::Task<void> armNext();
  void disarmNext();
  void onTrackHandoff();
  void onLoadResult(bool ok);
  void onTrackEnded();

  // ---- single plays ----
  // One catalogue row through the download routine, as the queue's one entry.
  QCoro::Task<void> downloadAndPlayOnline(SearchResult row);
  // A library item of the catalogue, as the only thing playing.
  void downloadLibraryTrack(const LibraryItem& item);
  // One local file, as the only thing playing: the queue is emptied first, so that it never
  // marks another entry as playing.
  void playSingleFile(const TrackLoad& load);
  // The player's download-again: the current catalogue song purged and fetched afresh.
  QCoro::Task<void> redownloadCurrentTrack();
  // The file-ready handlers: queue plays (recorded as album plays) and plays outside it.
  void onFileReadyAsAlbum(const TrackLoad& load, bool adopt = false);
  void onFileReady(const TrackLoad& load);
  // The container being played, for the player's subsong list (none for other files).
  std::optional<SearchResult> currentContainerResult() const;
  // The rows of that file whose subsong has a new title take it (SID tune names).
  void updateQueueEntries(const QString& path, const QHash<int, QString>& titles);

  // ---- saved queue ----
  void persistQueue();
  QCoro::Task<void> restoreQueueAtLaunch();

  // ---- library lookups ----
  // Library artwork and file of catalogue entries already in the library; one lookup per
  // item, publishing the rows again when something was found.
  QCoro::Task<void> resolveQueueArtwork();
  // The library track ids of every entry, in queue order (adding the queue to a playlist).
  QCoro::Task<QStringList> queueTrackIds();

  // ---- after every change ----
  // The rows changed: observers are told, artwork is looked up, the next entry armed.
  void publishQueue();
  // The position changed: observers are told and the queue is saved.
  void refreshNavigation();

  int armedIndex() const { return armedIndex_; }
  bool isAlive() const { return alive_; }

  PlayerController* controller() const { return controller_; }

signals:
  void message(const QString& key, const QStringList& args, int seconds);
  // The entries, the current index, shuffle or the end of the queue changed.
  void changed();

private:
  QCoro::Task<void> playOnline(int i, int prev, QueueItemPtr item);
  QCoro::Task<void> playLocal(int i, int prev, QueueItemPtr item);
  // A local entry whose file is gone takes its library row's new place; true when it moved.
  QCoro::Task<bool> followMovedFile(QueueItemPtr item);
  // A local entry whose file is gone: moved with its library row, or its opened archive
  // unpacked again; true when the file is there now.
  QCoro::Task<bool> findLocalFile(QueueItemPtr item);
  // Entry i's file is gone for good: it and the entries right after it whose files are gone
  // too are passed over with one message saying how many, and the first that can play plays;
  // with none left, the entry heard before stays current.
  QCoro::Task<void> skipMissingFrom(int i, int prev, QueueItemPtr item);
  QCoro::Task<bool> expandDeferred(int i, QueueItemPtr item);
  void handleDownloadFailure(int i, int prev, QueueItemPtr item, std::exception_ptr failure);
  QCoro::Task<void> retryWith(int i, int prev, QueueItemPtr item, std::exception_ptr failure);
  void skipFrom(int i, int prev);
  // Puts a new row at i (a replacement or a refreshed source) and plays it there;
  // replacements: how many replacements led to it.
  void replaceItemAndRetry(int i, int prev, const SearchResult& row, int replacements = 0);
  void afterPlayStarted();
  void takeShownTitle(const QueueItemPtr& item);
  void exitRadio();
  QCoro::Task<std::optional<SearchResult>> radioResolveOne();
  QCoro::Task<void> radioRefill();
  QCoro::Task<void> radioNext();
  QCoro::Task<void> prefetchNextDownload();
  void chainPrefetch();
  bool recoverMissingFile(const TrackLoad& load);
  std::optional<SearchResult> catalogueRowForMissingFile(const TrackLoad& load) const;
  void reportUnsupportedFormat(const QString& detail, const QString& ext, const QString& fileName,
                               const QString& onlineId, std::optional<qint64> subsong);
  void reportUnplayable();
  void setAlbumContextOf(const QString& path, const QString& formatExt, const QString& collection,
                         const QString& platform, std::optional<int> year);
  void shuffleNewQueue(bool startChosen);
  void connectController();
  QCoro::Task<bool> handleDeleted(QString path, bool asPrefix);
  QCoro::Task<bool> dropDeleted(QString path, bool asPrefix, bool resume);
  void seedQueueWithCurrent();
  QCoro::Task<void> adoptLibraryRecord(QueueItemPtr item, QString path, int subsong);
  void restoreQueueIdx(int prev);
  void emptyForSinglePlay();
  void reshuffleForNewPass();
  void playResolvedLocal(const QueueItem& item, bool adopt);
  void playResolvedOnline(const QueueItem& item, const QString& path, int subsong, bool adopt);
  void primeQueueEntry(const QueueItemPtr& item);
  void showMessage(const QString& key, const QStringList& args, int seconds);
  LoopMode loopMode() const;
  // Whether every entry after the current one was found gone (and the user told so) with the
  // queue as it is now: the current entry then stands as the last.
  bool restKnownGone() const;

  PlayerController* controller_;
  PlayerEngine* engine_;
  QueuePersistence* persistence_;
  PlayQueue queue_;
  bool alive_ = true;
  bool finished_ = false;

  // The last entry that loaded, by identity: edits move positions, not identities.
  std::optional<quint64> lastGoodUid_;
  int loadFailures_ = 0;
  int downloadFailures_ = 0;
  std::optional<SearchResult> currentContainer_;
  QString queueAlbumId_, queueAlbumTitle_;
  // Base song ids whose source was refreshed after a 404, 403 or 410 (once per run).
  QSet<QString> refreshedSources_;
  // How many replacements led to an item (by uid): a chain of them is bounded.
  QHash<quint64, int> replacements_;
  std::optional<QString> lastRecoveredPath_;
  // The uids from the entry heard to the queue's end when all after it were found gone.
  std::vector<quint64> goneRest_;

  // Prefetch: one download ahead (keys: song id of a local item, expected path of a row).
  QString prefetchKey_;
  QSet<QString> prefetchFailed_, prefetchDone_;

  // Radio mode: on while seeds are held.
  QList<RadioSeed> radioSeeds_;
  bool radioBusy_ = false;
  std::mt19937 radioRandom_{std::random_device{}()};

  int armedIndex_ = -1;
  QueueItemPtr armedItem_;
  std::optional<QString> armedPath_;
  int armedSubsong_ = 0;
  quint64 armGeneration_ = 0;  // a newer arming supersedes one still waiting

  bool artResolving_ = false;
  bool artAgain_ = false;  // a synchronisation came in while a resolution ran
};
