#pragma once
// PlayerController: the one observable player. It holds what the screens, the media session
// and the shell show of the current track, loads files into the engine under the crash flag,
// and runs the 250 ms playback tick (hand-off detection, seeks, listened time, the
// engine-start watchdog, forced loop and fade-out, end of track, silence skip). Its parts:
// the ForcedLoopPolicy (over a snapshot of the settings), the PlayRecorder (play records and
// reports) and the TrackLibraryState (favourite flag and recents). It knows no queue: the
// QueueController follows its signals and decides which entry comes next.
//
// Created by the shell (one per run, reachable through current()); runs on the UI thread.
// The engine and the services are not owned and must outlive it; the settings are the
// process's UserSettings (defaults without them). Time comes from an injectable monotonic
// millisecond clock.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "playback/forced_loop_policy.h"
#include "playback/player_services.h"
#include "playback/queue_model.h"

class PlayRecorder;
class PlayerEngine;
class QueuePersistence;
class TrackEnrichment;
class TrackLibraryState;

// One file handed to the player (the file-ready values).
struct TrackLoad {
  Track track;  // filePath without the subsong suffix
  QString artworkTargetDir;
  QStringList artistNames;
  QStringList artistIds;
  bool recordAsAlbum = false;
  bool adoptHandoff = false;
};

// Values a background lookup learned about a load; only fields still empty are filled.
struct TrackFill {
  std::optional<QString> artworkUrl, albumId, artist;
  QStringList artistNames, artistIds;  // taken when the track has no artist names
};

class PlayerController : public QObject {
  Q_OBJECT
public:
  using Clock = std::function<qint64()>;  // monotonic milliseconds

  static constexpr int kTickMs = 250;
  static constexpr qint64 kWatchdogMs = 5000;
  static constexpr qint64 kMaxTickDeltaMs = 1000;  // a suspend or a stalled loop adds no more
  static constexpr qint64 kNotifyDelayMs = 1500;

  explicit PlayerController(PlayerEngine* engine, PlayerServices services = {}, Clock clock = {},
                            QObject* parent = nullptr);
  ~PlayerController() override;

  static PlayerController* current();
  static qint64 monotonicMs();

  void setQueuePersistence(QueuePersistence* p) { persistence_ = p; }
  const PlayerServices& services() const { return services_; }

  // ---- transport of the loaded file (the queue's transport is QueueController's) ----
  // Pauses or resumes; nothing while no file is loaded or an entry is only shown (primed).
  void togglePlay();
  void seek(double seconds);
  void stop();
  // At quit: the listened time of the current play is stored, so that a play cut short
  // counts as what was heard.
  void recordListenedTime() { flushPlayEventDuration(); }
  // The recorded listened time still waits for its play's row (see stopApplication).
  bool listenedTimeAwaitsItsRow() const;
  // Nothing is shown any more.
  void tearDown();
  void stopAndTearDown();
  void replayCurrent();
  void cycleLoopMode();

  // ---- loading ----
  bool loadFile(const TrackLoad& load);
  void primeForDisplay(const TrackLoad& entry);
  void armNextTrack(std::optional<double> durationS, const QString& path, int subsongIdx);
  void clearNextTrack();

  // ---- the tick ----
  void tick();
  // Whether the tick has work: a loaded track playing, or a seek, an engine start or a fade
  // still under way. Paused or with nothing loaded, it has none.
  bool needsTick() const {
    return hasFile() && !primed_ && (isPlaying_ || seeking_ || engineStartPending_ || fadingOut_);
  }

  // ---- track context ----
  void setKnownDuration(double s);
  void updateTrackLabel(const QString& artist, const QString& title);
  void setAlbumContext(const QString& collectionSlug, const QString& forPath,
                       const QString& platformName, std::optional<int> year = std::nullopt);
  // Fills what is still empty, for the load of that generation only; true when it did.
  bool fillTrack(quint64 generation, const TrackFill& fill);
  // The catalogue context and background lookups of the loaded track.
  TrackEnrichment& enrichment() { return *enrichment_; }
  // Settings changed: the forced-loop snapshot follows them (connected to the settings).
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
  TrackLibraryState& library() { return *library_; }
  // The library database changed (connected by the start-up code).
  void onLibraryChanged();

  // ---- getters ----
  bool hasFile() const { return !track_.filePath.isNull(); }
  // The loaded track as shown (tags from the file where the caller gave none).
  const Track& track() const { return track_; }
  QString filePath() const { return track_.filePath; }
  QString entryPath() const { return track_.entryPath; }
  int subsongIdx() const { return track_.subsongIdx; }
  QString title() const { return track_.title; }
  QString artist() const { return track_.artist; }
  // The credit's names and ids as the catalogue gave them (empty when it gave none).
  const QStringList& artistNames() const { return artistNames_; }
  const QStringList& artistIds() const { return artistIds_; }
  QString album() const { return track_.album; }
  QString albumId() const { return track_.albumId; }
  QString onlineId() const { return track_.onlineId; }
  QString formatExt() const { return track_.formatExt; }
  std::optional<int> subsongCount() const { return track_.subsongCount; }
  // The loaded file's subsong count as its load gave it, or as the engine's probe answered
  // since (off the UI thread); none until known.
  std::optional<int> loadedSubsongCount() const { return loadedSubsongCount_; }
  QString artworkUrl() const { return track_.artworkUrl; }
  QString artworkTargetDir() const { return artworkTargetDir_; }
  QString backendName() const { return backendName_; }
  QString collectionSlug() const { return track_.collectionSlug; }
  QString platformName() const { return track_.platformName; }
  std::optional<int> year() const { return track_.year; }
  std::optional<QString> trackId() const;
  QString trackIdPath() const;  // the file that trackId() was recorded for
  bool isFavourite() const;
  const QList<RecentEntry>& recent() const;
  std::optional<qint64> playEventId() const;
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
  bool playLogged() const;
  bool nativeLoop() const { return nativeLoop_; }
  bool fadingOut() const { return fadingOut_; }
  bool engineStartPending() const { return engineStartPending_; }
  bool nextArmed() const { return nextArmed_; }
  qint64 lastHandoffSerial() const { return lastHandoffSerial_; }
  QString loadingPath() const { return loadingPath_; }
  QString loadingFormatExt() const { return loadingFormatExt_; }
  QString loadingOnlineId() const { return loadingOnlineId_; }
  int loadingSubsong() const { return loadingSubsong_; }
  bool loadFailedFileMissing() const { return loadFailedFileMissing_; }
  bool primed() const { return primed_; }
  // Whether an entry was only shown; it no longer counts as shown after this.
  bool takePrimed() { return std::exchange(primed_, false); }
  LoopMode loopMode() const { return loopPolicy_.loopMode(); }
  const ForcedLoopPolicy& loopPolicy() const { return loopPolicy_; }
  quint64 loadGeneration() const { return generation_; }

  QString displayTitle() const;
  ForcedLoopMode effectiveForceLoopMode() const { return loopPolicy_.mode(); }
  bool isPlayingUnder(const QString& path) const;

signals:
  // Anything shown may have changed, the position included.
  void changed();
  // Only the position or the elapsed time moved (a tick while playing or seeking): views
  // that show no position need not follow it.
  void positionChanged();
  // The file ended by itself (or its forced loop did): the queue moves on.
  void trackEnded();
  // The engine switched to the armed next file by itself.
  void handoffDetected();
  // A load finished (false: the file did not play).
  void loadFinished(bool ok);
  void loopModeChanged();
  // The user moved the position.
  void seeked();
  // Playback is about to resume (the media session claims the output).
  void aboutToPlay();
  // Nothing is shown any more.
  void tornDown();

private:
  void notify() { emit changed(); }
  qint64 now() const { return clock_(); }
  bool forceLoopActive() const { return loopPolicy_.active(nativeLoop_); }
  void pushForcedLoopSnapshot();
  void armWatchdog();
  void disarmWatchdog() { engineStartPending_ = false; }
  void playAndConfirmStart();
  void maybeReportPlay(bool forceEnd);
  void flushPlayEventDuration();

  void tickForceLoop(qint64 nowMs);
  void tickForcedFadeout(qint64 nowMs);
  void stopAfterForcedLoop();
  void endLoopedPlayback();

  // A track that came without artwork shows the picture beside its file or in its tags.
  QCoro::Task<void> applyLocalArtwork(QString path, QString entryPath, int subsongIdx);
  void showLocalArtwork(const QString& path, const QString& art);

  void scheduleTrackNotification();
  QCoro::Task<void> watchSubsongProbe(QFuture<int> probing, quint64 generation);
  QCoro::Task<void> notifyTrackChange(QString path, int subsong);

  PlayerEngine* engine_;
  PlayerServices services_;
  Clock clock_;
  QueuePersistence* persistence_ = nullptr;
  ForcedLoopPolicy loopPolicy_;
  PlayRecorder* recorder_;       // child
  TrackLibraryState* library_;   // child
  TrackEnrichment* enrichment_;  // child

  // current track (filePath null: nothing loaded)
  Track track_;
  QStringList artistNames_, artistIds_;
  QString artworkTargetDir_, backendName_;

  // playback
  bool isPlaying_ = false;
  double position_ = 0.0, duration_ = 0.0, elapsed_ = 0.0;
  bool seeking_ = false;
  std::optional<double> knownDuration_, displayedDuration_;
  std::optional<int> loadedSubsongCount_;
  double nominalLength_ = 0.0;
  bool nominalSet_ = false;
  qint64 listenedMs_ = 0, elapsedMs_ = 0, lastTickMs_ = 0;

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

  bool primed_ = false;  // an entry is shown, not loaded
};
