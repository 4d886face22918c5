#pragma once
// PlayerController: the one observable player. It holds what the screens, the media session
// and the shell show of the current track, loads files into the engine under the crash flag,
// runs the 250 ms playback tick (hand-off detection, seeks, listened time, the engine-start
// watchdog, forced loop and fade-out, end of track, silence skip, play logging), records
// plays, and keeps the favourite flag and the recents in step with the library. It never
// decides which queue entry comes next: the shell's callbacks do.
//
// Created by the shell (one per run, reachable through current()); runs on the UI thread.
// The engine, settings and services are not owned and must outlive it. Time comes from an
// injectable monotonic millisecond clock.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

#include "playback/player_services.h"
#include "playback/queue_model.h"

class PlayerEngine;
class PlayerSettings;
class QueuePersistence;

// One file handed to the player (the file-ready values).
struct TrackLoad {
  QString path;  // without the subsong suffix
  QString title;
  QString artist;
  QString artworkTargetDir;
  QString artworkUrl;
  std::optional<double> durationS;
  QString formatExt;
  QString album;
  QString albumId;
  QString onlineId;
  int subsongIdx = 0;
  QString entryPath;
  QStringList artistNames;
  QStringList artistIds;
  std::optional<int> subsongCount;
  QString source = QStringLiteral("local");
  bool recordAsAlbum = false;
  bool adoptHandoff = false;
};

enum class LoopCutAction { None, PlayToNominalEnd, FadeOut, StopNow };

class PlayerController : public QObject {
  Q_OBJECT
public:
  using Clock = std::function<qint64()>;  // monotonic milliseconds

  static constexpr int kTickMs = 250;
  static constexpr qint64 kWatchdogMs = 5000;
  static constexpr qint64 kMaxTickDeltaMs = 1000;  // a suspend or a stalled loop adds no more
  static constexpr qint64 kNotifyDelayMs = 1500;

  PlayerController(PlayerEngine* engine, PlayerSettings* settings, PlayerServices services = {},
                   Clock clock = {}, QObject* parent = nullptr);
  ~PlayerController() override;

  static PlayerController* current();
  static qint64 monotonicMs();

  void setQueuePersistence(QueuePersistence* p) { persistence_ = p; }
  PlayerServices& services() { return services_; }

  // ---- callbacks (installed by the shell; absent ones do nothing) ----
  std::function<void()> onNext, onPrev, onTrackEnded, onHandoff, onLoopModeChanged, onRestartQueue,
      onReplayCurrent, onClear, onToggleShuffle, onTearDownUi, onActivateSession;
  std::function<void(int)> onGoToIndex;
  std::function<void(int, int)> onReorder;
  std::function<void(QSet<int>)> onRemove;
  std::function<void(bool)> onLoadResult;
  // The shell drops queue entries of a deleted file or folder; true when it moved the
  // player to another entry.
  std::function<bool(QString path, bool asPrefix, bool resume)> onTrackDeleted;
  // The library track ids of the whole queue, in order (adding the queue to a playlist).
  std::function<QCoro::Task<QStringList>()> queueTrackIds;

  // ---- transport ----
  void togglePlay();
  void goNext();
  void goPrev();
  void goToQueueIndex(int i);
  void seek(double seconds);
  void stop();
  void stopAndTearDown();
  void replayCurrent();
  void cycleLoopMode();
  void toggleShuffle();
  void setShuffleEnabled(bool on);

  // ---- loading ----
  bool loadFile(const TrackLoad& load);
  void primeForDisplay(const TrackLoad& entry);
  void armNextTrack(std::optional<double> durationS, const QString& path, int subsongIdx);
  void clearNextTrack();

  // ---- the tick ----
  void tick();

  // ---- queue view ----
  void setQueue(const QList<QueueEntry>& entries, int index);
  void clearQueue();
  void updateQueueIdx(int i);
  void setQueueNav(std::function<void()> next, std::function<void()> prev);
  void removeFromQueue(const QSet<int>& indices);
  void reorderQueue(int from, int to);
  void setQueueFinished(bool v) { queueFinished_ = v; }

  // ---- track context ----
  void setKnownDuration(double s);
  void updateTrackLabel(const QString& artist, const QString& title);
  void setAlbumContext(const QString& collectionSlug, const QString& forPath,
                       const QString& platformName, std::optional<int> year = std::nullopt);
  // Settings changed: the forced-loop snapshot follows them.
  void onSettingsChanged();

  // ---- library ----
  // The library reference of the loaded track ("<song id or path>?subsong=<n>"), or none.
  std::optional<QString> libraryRefId() const;
  // Re-reads the favourite flag of the loaded track; a result that arrives after the
  // track changed is dropped.
  QCoro::Task<void> refreshFavourite();
  // Flips the favourite flag of the persisted track and records the gesture for the
  // account. guardedRefId: the reference the caller saw, when it may differ from ours.
  QCoro::Task<void> toggleFavorite(QString guardedRefId = {});
  // Loads the recents and keeps them current on every library change.
  QCoro::Task<void> loadHistory();
  // The library database changed (connected by the start-up code).
  void onLibraryChanged();

  // ---- deletion of files from the library ----
  bool handleDeletedTrack(const QString& path);
  bool handleDeletedAlbum(const QString& dir);
  bool notifyTrackDeleted(const QString& path, bool resume, bool asPrefix);

  // ---- getters ----
  bool hasFile() const { return !filePath_.isNull(); }
  QString filePath() const { return filePath_; }
  QString entryPath() const { return entryPath_; }
  int subsongIdx() const { return subsongIdx_; }
  QString title() const { return title_; }
  QString artist() const { return artist_; }
  QString album() const { return album_; }
  QString albumId() const { return albumId_; }
  QString onlineId() const { return onlineId_; }
  QString formatExt() const { return formatExt_; }
  std::optional<int> subsongCount() const { return subsongCount_; }
  QString artworkUrl() const { return artworkUrl_; }
  QString artworkTargetDir() const { return artworkTargetDir_; }
  QString backendName() const { return backendName_; }
  QString collectionSlug() const { return collectionSlug_; }
  QString platformName() const { return platformName_; }
  std::optional<int> year() const { return year_; }
  std::optional<QString> trackId() const { return trackId_; }
  bool isFavourite() const { return isFavourite_; }
  const QList<RecentEntry>& recent() const { return recent_; }
  std::optional<qint64> playEventId() const { return playEventId_; }
  bool isPlaying() const { return isPlaying_; }
  double position() const { return position_; }
  double duration() const { return duration_; }
  double elapsed() const { return elapsed_; }
  bool seeking() const { return seeking_; }
  std::optional<double> knownDuration() const { return knownDuration_; }
  std::optional<double> displayedDuration() const { return displayedDuration_; }
  double nominalLength() const { return nominalLength_; }
  qint64 listenedMs() const { return listenedMs_; }
  qint64 elapsedMs() const { return elapsedMs_; }
  bool playLogged() const { return playLogged_; }
  bool nativeLoop() const { return nativeLoop_; }
  bool fadingOut() const { return fadingOut_; }
  bool engineStartPending() const { return engineStartPending_; }
  bool nextArmed() const { return nextArmed_; }
  qint64 lastHandoffSerial() const { return lastHandoffSerial_; }
  QString loadingPath() const { return loadingPath_; }
  QString loadingFormatExt() const { return loadingFormatExt_; }
  bool loadFailedFileMissing() const { return loadFailedFileMissing_; }
  const QList<QueueEntry>& queue() const { return queue_; }
  int queueIndex() const { return queueIndex_; }
  bool primed() const { return primed_; }
  bool queueFinished() const { return queueFinished_; }
  bool shuffleEnabled() const { return shuffleEnabled_; }
  int loopMode() const { return loopMode_; }
  quint64 loadGeneration() const { return generation_; }
  bool hasNext() const { return bool(onNext); }

  QString displayTitle() const;
  std::optional<QString> queuePositionLabel() const;
  bool canGoPrev() const { return bool(onPrev) || hasFile(); }
  QString effectiveForceLoopMode() const;
  bool isPlayingUnder(const QString& path) const;

signals:
  void changed();

private:
  struct LoadTrace {  // the play-event bookkeeping of one load
    std::optional<qint64> eventId;
    bool flushed = false;
    qint64 listenedMs = 0;
    bool logged = false;
    bool pushed = false;
  };

  void notify() { emit changed(); }
  qint64 now() const { return clock_(); }
  bool forceLoopActive() const;
  int forceLoopModeNumber() const;
  int loopCount() const;
  bool forceFadeout() const;
  double fadeSecs() const;
  double defaultTrackLength() const;
  std::optional<double> displayedDurationFor(double s) const;
  double producerTrackEndSecs() const;
  void pushForcedLoopSnapshot();
  void armWatchdog();
  void disarmWatchdog() { engineStartPending_ = false; }
  void playAndConfirmStart();
  void tearDownPlayerUi();

  void tickForceLoop(qint64 nowMs);
  void tickForcedFadeout(qint64 nowMs);
  void stopAfterForcedLoop();
  void endLoopedPlayback();
  LoopCutAction loopCutAction() const;

  void maybeFireLogPlay(bool forceEnd);
  void flushPlayEventDuration();
  void applyFlush(const LoadTrace& t);
  QCoro::Task<void> persistPlay(quint64 gen, TrackUpsert up, QString backend, bool recordAsAlbum,
                                QString albumIdAtStart);
  QCoro::Task<void> sendLogPlay(quint64 gen, std::optional<qint64> eventId, QString backend,
                                qint64 ms, QString songId);
  QCoro::Task<void> sendExtPlay(ExtPlay play);
  void scheduleTrackNotification();
  QCoro::Task<void> notifyTrackChange(QString path, int subsong);
  QCoro::Task<void> refreshRecent();
  QCoro::Task<void> recordFavouriteForAccount(QString catalogueId, LocalLibraryChange local);

  PlayerEngine* engine_;
  PlayerSettings* settings_;
  PlayerServices services_;
  Clock clock_;
  QueuePersistence* persistence_ = nullptr;

  // current track
  QString filePath_;  // null: nothing loaded
  QString entryPath_;
  int subsongIdx_ = 0;
  QString title_, artist_, album_, albumId_, onlineId_, formatExt_;
  std::optional<int> subsongCount_;
  QStringList artistNames_, artistIds_;
  bool artistFromFileTag_ = false;
  QString artworkUrl_, artworkTargetDir_, backendName_;
  QString collectionSlug_, platformName_;
  std::optional<int> year_;
  std::optional<QString> trackId_;
  QString trackIdPath_;
  bool isFavourite_ = false;
  quint64 favouriteQuery_ = 0;  // newest favourite read; older answers are dropped
  bool favouriteWriting_ = false;
  bool favouriteRefreshDue_ = false;

  // history
  QList<RecentEntry> recent_;
  bool historyListening_ = false;
  quint64 recentQuery_ = 0;

  // playback
  bool isPlaying_ = false;
  double position_ = 0.0, duration_ = 0.0, elapsed_ = 0.0;
  bool seeking_ = false;
  std::optional<double> knownDuration_, displayedDuration_;
  double nominalLength_ = 0.0;
  bool nominalSet_ = false;
  qint64 listenedMs_ = 0, elapsedMs_ = 0, lastTickMs_ = 0;
  bool playLogged_ = false;
  std::optional<qint64> playEventId_, pendingPlayEventId_;

  // forced loop
  bool nativeLoop_ = false;
  bool fadingOut_ = false;
  qint64 fadeStartMs_ = 0;
  std::optional<double> stopAtListenedSecs_;
  double loopBaseOffset_ = 0.0;
  qint64 lastStallRestartMs_ = 0;
  int stallRestartCount_ = 0;

  // watchdog and hand-off
  bool engineStartPending_ = false;
  qint64 engineStartArmedMs_ = 0;
  qint64 lastHandoffSerial_ = 0;
  bool nextArmed_ = false;

  // load bookkeeping
  QString loadingPath_, loadingFormatExt_, loadingOnlineId_;
  int loadingSubsong_ = 0;
  bool loadFailedFileMissing_ = false;
  quint64 generation_ = 0;  // one per load attempt; late background results check it
  std::map<quint64, LoadTrace> traces_;

  // queue view
  QList<QueueEntry> queue_;
  int queueIndex_ = -1;
  bool primed_ = false;
  bool queueFinished_ = false;
  bool shuffleEnabled_ = false;
  int loopMode_ = 0;
};

// Entries whose file and subsong match get the new non-empty titles.
QList<QueueEntry> applyQueueTitles(const QList<QueueEntry>& entries, const QString& path,
                                   const QHash<int, QString>& titles);
