/*
 * Drives one engine through the life of a track. loadFile() resets the per-track state and starts
 * the engine; tick() then polls it and turns its readings into the shown position, the listened
 * time and the end of the track. generation_ rises with each load attempt, and tick() compares it
 * after signals whose slots may have loaded another track, because its earlier readings are then
 * stale. Loop decisions come from loopPolicy_, while play records, library state and enrichment
 * are left to three child objects.
 */
#include "playback/player_controller.h"
#include "playback/playback_util.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "playback/play_recorder.h"
#include "playback/player_engine.h"
#include "playback/queue_persistence.h"
#include "playback/track_enrichment.h"
#include "playback/track_library_state.h"
#include "playback/transport_log.h"

namespace {
PlayerController* g_current = nullptr;

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }
// Where a track that loops for ever is within its pass: the thumb runs round the length
// while the elapsed time counts everything heard.
double withinPass(double seconds, double length) {
  // Written as a negated test so that NaN also gives 0.
  if (!(seconds > 0)) return 0.0;
  // With a length of 60, 130 seconds give 10; exactly 60 stays 60, and an unknown length (0)
  // leaves the time unwrapped.
  return length > 0 && seconds > length ? std::fmod(seconds, length) : seconds;
}

// Without a settings object skipping counts as on, with the 10 second threshold below.
bool silenceSkipEnabled() {
  const UserSettings* s = UserSettings::instance();
  return s ? s->silenceSkipEnabled() : true;
}

double silenceSkipSeconds() {
  const UserSettings* s = UserSettings::instance();
  return s ? s->silenceSkipSeconds() : 10.0;
}

LoopMode storedLoopMode() {
  const UserSettings* s = UserSettings::instance();
  return s ? LoopMode(s->transportLoopMode()) : LoopMode::Off;
}
}  // namespace

// One timer, started by the first call, serves all callers, so any two readings can be subtracted
// from each other.
qint64 PlayerController::monotonicMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Offset so that a first reading is never 0 ("no previous tick").
  return timer.elapsed() + 1000;
}

PlayerController::PlayerController(PlayerEngine* engine, PlayerServices services, Clock clock,
                                   QObject* parent)
    : QObject(parent),
      engine_(engine),
      services_(services),
      clock_(clock ? std::move(clock) : Clock(&PlayerController::monotonicMs)),
      recorder_(new PlayRecorder(services, this)),
      library_(new TrackLibraryState(*this, services, this)),
      enrichment_(new TrackEnrichment(*this, engine, this)) {
  // The policy needs its mode and settings before the first load, which asks it for the nominal
  // length and the forced mode.
  loopPolicy_.setLoopMode(storedLoopMode());
  loopPolicy_.setSettings(ForcedLoopSettings::read(UserSettings::instance()));
  if (auto* settings = UserSettings::instance())
    connect(settings, &UserSettings::changed, this, &PlayerController::onSettingsChanged);
  connect(library_, &TrackLibraryState::changed, this, &PlayerController::changed);
  connect(recorder_, &PlayRecorder::playLanded, library_, &TrackLibraryState::refreshRecent);
  connect(recorder_, &PlayRecorder::recorded, library_, &TrackLibraryState::refreshFavourite);
  // Path, artist and album are read when the signal arrives, so tags filled in after the load are
  // included.
  connect(recorder_, &PlayRecorder::recorded, this,
          [this] { enrichment_->backfillIdentity(track_.filePath, track_.artist, track_.album); });
  connect(enrichment_, &TrackEnrichment::changed, this, &PlayerController::changed);
  g_current = this;
}

PlayerController::~PlayerController() {
  // Only the controller that current() still names clears the pointer; destroying an older one
  // leaves a newer one registered.
  if (g_current == this) g_current = nullptr;
}

PlayerController* PlayerController::current() { return g_current; }

std::optional<QString> PlayerController::trackId() const { return recorder_->trackId(); }
QString PlayerController::trackIdPath() const { return recorder_->trackIdPath(); }
std::optional<qint64> PlayerController::playEventId() const { return recorder_->playEventId(); }
bool PlayerController::playLogged() const { return recorder_->reported(); }
bool PlayerController::isFavourite() const { return library_->isFavourite(); }
const QList<RecentEntry>& PlayerController::recent() const { return library_->recent(); }
std::optional<QString> PlayerController::libraryRefId() const { return library_->libraryRefId(); }
QCoro::Task<void> PlayerController::refreshFavourite() { return library_->refreshFavourite(); }
QCoro::Task<void> PlayerController::toggleFavorite(QString guardedRefId) {
  return library_->toggleFavorite(std::move(guardedRefId));
}
QCoro::Task<void> PlayerController::loadHistory() { return library_->loadHistory(); }
void PlayerController::onLibraryChanged() { library_->onLibraryChanged(); }

// ---------------------------------------------------------------- settings-derived rules

void PlayerController::pushForcedLoopSnapshot() {
  // Before the first load there is no nominal length to build passes from. loadFile() sets the
  // length and then pushes the settings itself.
  if (!nominalSet_) return;
  const ForcedLoopSettings& s = loopPolicy_.settings();
  engine_->setForcedLoop(loopPolicy_.mode(), s.loopCount, s.fadeOut, s.fadeSecs, nominalLength_);
}

// Only a change of the loop settings reaches the engine: a slider dragged elsewhere notifies
// on every move.
void PlayerController::onSettingsChanged() {
  const ForcedLoopSettings read = ForcedLoopSettings::read(UserSettings::instance());
  if (read == loopPolicy_.settings()) return;
  loopPolicy_.setSettings(read);
  pushForcedLoopSnapshot();
}

// ---------------------------------------------------------------- transport

void PlayerController::armWatchdog() {
  // While a start is pending, tick() does not take a stopped engine for the end of the track. It
  // clears the flag once the engine plays, or gives up after kWatchdogMs.
  engineStartPending_ = true;
  engineStartArmedMs_ = now();
}

void PlayerController::playAndConfirmStart() {
  engine_->play();
  // An engine that reports playing at once needs no watching; otherwise the armed watchdog stays
  // for tick() to resolve.
  if (engine_->isPlaying()) disarmWatchdog();
}

void PlayerController::togglePlay() {
  // A primed entry is only displayed and the engine does not hold it, so there is nothing here to
  // pause or resume.
  if (primed_ || !hasFile()) return;
  if (isPlaying_) {
    engine_->pause();
    isPlaying_ = false;
    // A pause may come while a start is still pending; left armed, the watchdog would time out on
    // an engine paused on purpose.
    disarmWatchdog();
    notify();
    return;
  }
  isPlaying_ = true;
  armWatchdog();
  emit aboutToPlay();
  // The tick counts listened time from here, not from before the pause.
  lastTickMs_ = now();
  playAndConfirmStart();
  notify();
}

void PlayerController::seek(double seconds) {
  // NaN, infinities and negative targets all become the start of the track.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0.0;
  if (forceLoopActive()) {
    const double kd = knownDuration_.value_or(0.0);
    // The caller's time runs over all passes, the engine's over one. With a known length of 60, a
    // seek to 150 sends the engine to 30 and keeps 120 in loopBaseOffset_.
    const double target = kd > 0 ? std::fmod(seconds, kd) : seconds;
    // The fade and the end of a forced loop are measured on listenedMs_, so it must jump with the
    // seek. The other branch leaves it alone, as time really heard.
    listenedMs_ = elapsedMs_ = qint64(std::llround(seconds * 1000.0));
    loopBaseOffset_ = seconds - target;
    engine_->seek(target);
    // Silence counted before the seek would otherwise look like a stall to tickForceLoop() and
    // send the engine back to 0.
    engine_->resetSilence();
  } else {
    engine_->seek(seconds);
    elapsedMs_ = qint64(std::llround(seconds * 1000.0));
  }
  seeking_ = true;
  // The target is shown at once; tick() replaces it with the engine's progress until the seek is
  // over.
  position_ = elapsed_ = seconds;
  emit seeked();
  notify();
}

void PlayerController::stop() {
  flushPlayEventDuration();
  engine_->stop();
  isPlaying_ = false;
  disarmWatchdog();
  position_ = elapsed_ = 0.0;
  elapsedMs_ = 0;
  seeking_ = false;
  notify();
}

void PlayerController::tearDown() {
  // With the path emptied, artwork and notification results still on their way for the old track
  // no longer match and are dropped.
  track_.filePath = QString();
  notify();
  emit tornDown();
}

void PlayerController::stopAndTearDown() {
  stop();
  primed_ = false;  // nothing is shown any more, so Play must not revive a stale entry
  tearDown();
}

void PlayerController::replayCurrent() {
  if (!hasFile()) return;
  TrackLoad l;
  // A copy is needed: loadFile() overwrites track_ and goes on reading its argument afterwards.
  // Going through loadFile() also makes the replay a new play with fresh counters.
  l.track = track_;
  l.track.durationS = displayedDuration_;
  l.track.source = track_.onlineId.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
  l.artworkTargetDir = artworkTargetDir_;
  l.artistNames = artistNames_;
  l.artistIds = artistIds_;
  loadFile(l);
}

void PlayerController::cycleLoopMode() {
  // Read before the mode changes, since only a step from looping to not looping has to end the
  // current loop.
  const bool wasForced = loopPolicy_.wanted();
  // The three modes follow each other by number: 0, 1, 2, then 0 again.
  loopPolicy_.setLoopMode(LoopMode((int(loopPolicy_.loopMode()) + 1) % 3));
  if (auto* settings = UserSettings::instance())
    settings->setTransportLoopMode(int(loopPolicy_.loopMode()));
  // The engine gets the new mode first; endLoopedPlayback() then decides how the pass under way
  // finishes.
  pushForcedLoopSnapshot();
  if (wasForced && !loopPolicy_.wanted()) endLoopedPlayback();
  emit loopModeChanged();
  notify();
}

// ---------------------------------------------------------------- loading

bool PlayerController::loadFile(const TrackLoad& load) {
  const Track& in = load.track;
  // The previous play's listened time has to be handed over before beginLoad() and the counter
  // reset below.
  flushPlayEventDuration();
  // Raised even if this load fails, so that a tick or coroutine begun for the previous track can
  // tell that it is outdated.
  ++generation_;
  // For an adopted hand-off the engine has already moved on to this file by itself. Stopping,
  // loading or starting it again would interrupt the sound, so those steps are skipped and only
  // the controller's state catches up.
  const bool adopt = load.adoptHandoff;
  if (!adopt) engine_->stop();

  const bool forcedWanted = loopPolicy_.wanted();
  nominalLength_ = loopPolicy_.nominalLength(in.durationS);
  nominalSet_ = true;
  // An adopted file received its loop settings earlier, through setNextFile().
  if (!adopt) pushForcedLoopSnapshot();

  loadingPath_ = in.filePath;
  loadingFormatExt_ = in.formatExt;
  loadingOnlineId_ = in.onlineId;
  loadingSubsong_ = in.subsongIdx;

  const QString enginePath = enginePathFor(in.filePath, in.subsongIdx);
  bool ok = true;
  if (!adopt) {
    // The mark brackets just the engine's load and is cleared on success and failure alike, so one
    // that remains means the call did not return.
    if (persistence_) persistence_->markLoading(enginePath);
    ok = engine_->loadFile(enginePath);
    if (persistence_) persistence_->clearLoading();
  }

  // Baseline for tick(): without it, a hand-off that has just been adopted would be detected a
  // second time.
  lastHandoffSerial_ = engine_->nextFileAvailable() ? engine_->handoffSerial() : 0;
  nextArmed_ = false;
  loadFailedFileMissing_ = false;
  nativeLoop_ = ok && forcedWanted && engine_->hasNativeLoopSupport();

  // On failure track_ is left as it was and still describes the previous track; the loading fields
  // name the one that failed.
  if (!ok) {
    const QFileInfo fi(in.filePath);
    QString state;
    if (!fi.exists())
      state = QStringLiteral("MISSING ON DISK");
    else
      state = QStringLiteral("exists, ") + QString::number(fi.size()) + QStringLiteral(" bytes");
    loadFailedFileMissing_ = !fi.exists();
    logLine(logPlayback(), QStringLiteral("[PlayerCtrl] loadFile FAILED for \"") + enginePath +
                               QStringLiteral("\" (") + state + QStringLiteral(", backend=\"") +
                               engine_->backendName() + QStringLiteral("\")"));
    // The engine was stopped above: the player must not keep claiming to play, or the next
    // tick would take the silence for a natural end and skip once more.
    isPlaying_ = false;
    disarmWatchdog();
    notify();
    emit loadFinished(false);
    return false;
  }

  recorder_->beginLoad(generation_);
  primed_ = false;
  track_ = in;
  backendName_ = engine_->backendName();
  artworkTargetDir_ = load.artworkTargetDir;
  artistNames_.clear();
  for (const QString& n : load.artistNames)
    if (!n.trimmed().isEmpty()) artistNames_ << n;
  artistIds_ = load.artistIds;

  // For a file without an online id, the artist tag only fills a gap, while a title tag replaces
  // the caller's title. The title is replaced only for the first subsong of a file not known to
  // hold several.
  if (in.onlineId.isEmpty()) {
    if (track_.artist.isEmpty()) {
      const QString tag = engine_->tagArtist();
      if (!tag.isEmpty()) track_.artist = tag;
    }
    if (in.subsongIdx == 0 && in.subsongCount.value_or(1) <= 1) {
      const QString tag = engine_->tagTitle().trimmed();
      if (!tag.isEmpty()) track_.title = tag;
    }
  }
  // This applies to catalogue tracks too, but an album id from the caller is enough to keep the
  // tag out.
  if (track_.album.isEmpty() && in.albumId.isEmpty()) {
    const QString tag = engine_->tagAlbum();
    if (!tag.isEmpty()) track_.album = tag;
  }
  // The origin comes with the album context, after the load.
  track_.collectionSlug.clear();
  track_.platformName.clear();
  track_.year.reset();
  library_->trackChanged();

  enrichment_->trackLoaded();
  isPlaying_ = true;
  if (!adopt) armWatchdog();

  seeking_ = false;
  position_ = elapsed_ = 0.0;
  listenedMs_ = elapsedMs_ = 0;
  // A planned stop left by endLoopedPlayback() belongs to the previous track and would cut this
  // one short.
  stopAtListenedSecs_.reset();
  lastStallRestartMs_ = 0;
  stallRestartCount_ = 0;
  loopBaseOffset_ = 0.0;
  lastTickMs_ = now();

  // A fade interrupted by this load has left the volume lowered, so the new track must be put back
  // to full.
  if (fadingOut_) {
    fadingOut_ = false;
    engine_->setVolume(1.0);
  }

  const double engineDur = engine_->durationSeconds();
  const double given = in.durationS.value_or(0.0);
  // The caller's length wins over the engine's; if neither is above zero, the length stays
  // unknown.
  knownDuration_ = given > 0       ? std::optional<double>(given)
                   : engineDur > 0 ? std::optional<double>(engineDur)
                                   : std::nullopt;
  if (!(given > 0) && engineDur > 0 && nominalLength_ != engineDur) {
    // Passes of the file's own length, not of the default one: a four-second tune would
    // otherwise loop for minutes. An adopted file was armed with the default length too.
    nominalLength_ = engineDur;
    pushForcedLoopSnapshot();
  }
  displayedDuration_ = loopPolicy_.displayedAtLoad(nativeLoop_, given, knownDuration_);
  // A uade track with no known length gets the default one, which tick() then enforces as its end
  // unless the loop is endless.
  if (!displayedDuration_ && !(engineDur > 0) && backendName_ == QLatin1String("uade"))
    displayedDuration_ = loopPolicy_.settings().defaultTrackLength;
  duration_ = displayedDuration_.value_or(engineDur);
  track_.durationS = in.durationS;

  // Set before playback starts; for an adopted file it reaches an engine that is already running.
  engine_->setTrackEndSeconds(loopPolicy_.trackEndSeconds(displayedDuration_));
  if (!adopt) playAndConfirmStart();
  notify();
  if (track_.artworkUrl.isEmpty() && services_.artwork)
    applyLocalArtwork(track_.filePath, track_.entryPath, track_.subsongIdx);
  scheduleTrackNotification();

  // The library keeps the caller's tags; a file of the user's own takes the engine's where
  // the caller gave none (the title as shown).
  Track stored = in;
  const bool catalogue = !in.onlineId.isEmpty();
  if (in.artist.isEmpty() && !catalogue) stored.artist = track_.artist;
  if (in.album.isEmpty() && !catalogue) stored.album = track_.album;
  stored.title = track_.title;
  stored.durationS.reset();
  // The caller's length is stored first, else the engine's, but not while the engine loops
  // natively.
  if (given > 0)
    stored.durationS = given;
  else if (engineDur > 0 && !nativeLoop_)
    stored.durationS = engineDur;
  // The origin reaches the recorder separately, through setAlbumContext().
  stored.collectionSlug.clear();
  stored.platformName.clear();
  stored.year.reset();
  loadedSubsongCount_ = stored.subsongCount;
  std::optional<QFuture<int>> probing;
  if (!stored.subsongCount || *stored.subsongCount <= 1) {
    // Off this thread: the recorder stores the count with the play, the player's menus read it.
    probing = engine_->probeSubsongCountOffThread(stored.filePath);
    // Copies of a QFuture share one result, so this watcher and the recorder are both served by a
    // single probe.
    watchSubsongProbe(*probing, generation_);
  }
  recorder_->record(stored, backendName_, load.recordAsAlbum, std::move(probing));
  library_->refreshFavourite();

  emit loadFinished(true);
  return true;
}

QCoro::Task<void> PlayerController::watchSubsongProbe(QFuture<int> probing, quint64 generation) {
  // The controller may be destroyed during the wait; the guard lives in the coroutine and is
  // checked before any member is touched.
  QPointer<PlayerController> self(this);
  const int probed = co_await probing;
  // A result for an earlier load is dropped, and a count of 0 or less leaves the caller's value in
  // place.
  if (self && generation == generation_ && probed > 0) loadedSubsongCount_ = probed;
}

void PlayerController::primeForDisplay(const TrackLoad& entry) {
  track_ = entry.track;
  artistNames_ = entry.artistNames;
  artistIds_ = entry.artistIds;
  artworkTargetDir_.clear();
  duration_ = entry.track.durationS.value_or(0.0);
  position_ = elapsed_ = 0.0;
  elapsedMs_ = 0;
  isPlaying_ = false;
  disarmWatchdog();
  // Keeps tick() and togglePlay() away from an entry the engine has not loaded; the next
  // successful loadFile() clears it.
  primed_ = true;
  library_->trackChanged();
  notify();
  // The star of the entry shown, already before Play loads it.
  library_->refreshFavourite();
}

void PlayerController::armNextTrack(std::optional<double> durationS, const QString& path,
                                    int subsongIdx) {
  if (!engine_->nextFileAvailable()) return;
  // An endless track has no successor, and a loop run by this class is ended by tick(), not by the
  // engine. A file armed earlier is withdrawn as well.
  if (loopPolicy_.mode() == ForcedLoopMode::Infinite || forceLoopActive()) {
    engine_->clearNextFile();
    nextArmed_ = false;
    return;
  }
  nextArmed_ = true;
  const ForcedLoopSettings& s = loopPolicy_.settings();
  // The next file takes its loop settings along now, because loadFile() does not push them at the
  // start of an adopted load.
  engine_->setNextFile(enginePathFor(path, subsongIdx), loopPolicy_.mode(), s.loopCount, s.fadeOut,
                       s.fadeSecs, loopPolicy_.nominalLength(durationS));
}

void PlayerController::clearNextTrack() {
  engine_->clearNextFile();
  nextArmed_ = false;
}

// ---------------------------------------------------------------- the tick

void PlayerController::tick() {
  // The stages below run in a fixed order: hand-off, seek, time counting, start watchdog, fade,
  // planned stop, forced loop, and last the ordinary end of a track. A stage that takes over
  // returns, so the later ones do not act on the same tick.
  if (!hasFile() || primed_) return;
  const quint64 gen = generation_;

  if (engine_->nextFileAvailable()) {
    const qint64 serial = engine_->handoffSerial();
    if (serial != lastHandoffSerial_) {
      // Stored before the signal, so that a hand-off nobody adopts is not announced again on the
      // next tick.
      lastHandoffSerial_ = serial;
      emit handoffDetected();
      // An adopted hand-off has reset the counters; this tick's readings are stale.
      if (generation_ != gen) return;
    }
  }

  const double engineDur = engine_->durationSeconds();
  if (seeking_) {
    const bool stillSeeking = engine_->isSeeking();
    const double progress = engine_->seekProgressSeconds();
    const double dur = displayedDuration_.value_or(engineDur);
    const bool infinite = loopPolicy_.mode() == ForcedLoopMode::Infinite;
    if (!stillSeeking) {
      seeking_ = false;
      // In a forced loop the position is the total over all passes, which seek() has already moved
      // to the target.
      const double pos = forceLoopActive() ? listenedMs_ / 1000.0 : engine_->positionSeconds();
      const double el = infinite ? elapsedMs_ / 1000.0 : pos;
      position_ = pos;
      elapsed_ = el;
      duration_ = dur;
      lastTickMs_ = now();  // the seek took its own time; it was not listening
      notify();
      return;
    }
    // The engine reports progress within one pass: with an offset of 120 and a progress of 12, 132
    // is shown.
    const double pos = forceLoopActive() ? loopBaseOffset_ + progress : progress;
    const double el = infinite ? elapsedMs_ / 1000.0 : pos;
    if (pos == position_ && el == elapsed_ && dur == duration_) return;
    // Movement alone goes out as positionChanged(); a changed length needs the full notification.
    const bool moved = dur == duration_;
    position_ = pos;
    elapsed_ = el;
    duration_ = dur;
    moved ? emit positionChanged() : notify();
    return;
  }

  const double pos = engine_->positionSeconds();
  const double dur = displayedDuration_.value_or(engineDur);
  const qint64 nowMs = now();

  if (isPlaying_ && lastTickMs_ > 0) {
    // A clock that steps back adds nothing, and a long gap between ticks adds at most
    // kMaxTickDeltaMs.
    const qint64 delta = std::clamp<qint64>(nowMs - lastTickMs_, 0, kMaxTickDeltaMs);
    listenedMs_ += delta;
    elapsedMs_ += delta;
  }
  // Moved on while paused too, so that paused time does not enter a later delta.
  lastTickMs_ = nowMs;

  if (engineStartPending_) {
    if (engine_->isPlaying()) {
      disarmWatchdog();
    } else if (nowMs - engineStartArmedMs_ > kWatchdogMs) {
      // The engine did not start in time. The track is shown as stopped without trackEnded(), so a
      // failed start is not announced as a finished track.
      disarmWatchdog();
      isPlaying_ = false;
      notify();
      return;
    }
  }

  if (fadingOut_) {
    tickForcedFadeout(nowMs);
    return;
  }

  // Set by endLoopedPlayback() when a cancelled loop may still finish its current pass.
  if (stopAtListenedSecs_ && listenedMs_ / 1000.0 >= *stopAtListenedSecs_) {
    stopAtListenedSecs_.reset();
    stopAfterForcedLoop();
    return;
  }

  if (forceLoopActive()) {
    tickForceLoop(nowMs);
    return;
  }

  const ForcedLoopMode mode = loopPolicy_.mode();
  // With a next file armed, the engine gets two seconds to switch by itself: a 180 second track is
  // stopped here at 182 instead of 180.
  const double margin = nextArmed_ ? 2.0 : 0.0;
  if (mode != ForcedLoopMode::Infinite && displayedDuration_.value_or(0.0) > 0 &&
      pos >= *displayedDuration_ + margin && engine_->isPlaying()) {
    logTransport(QStringLiteral("fin forcée"), QStringLiteral("durée connue atteinte"),
                 QStringLiteral("pos=") + oneDecimal(pos) + QStringLiteral("s durée=") +
                     oneDecimal(*displayedDuration_) + QStringLiteral("s"));
    // isPlaying_ stays true, so the check below finds the engine stopped and reports the end
    // within this same tick.
    engine_->stop();
  }

  const bool eng = engine_->isPlaying();
  const bool ui = isPlaying_;
  const bool pend = engineStartPending_;
  if (!eng && ui && !pend) {
    logTransport(QStringLiteral("fin de piste"), QStringLiteral("auto (moteur arrêté seul)"),
                 QStringLiteral("moteur=") + playutil::boolText(eng) + QStringLiteral(" ui=") +
                     playutil::boolText(ui) + QStringLiteral(" démarrageEnAttente=") +
                     playutil::boolText(pend) + QStringLiteral(" pos=") + oneDecimal(pos) +
                     QStringLiteral("s"));
    // The play is reported and its time flushed before trackEnded(), because a slot may load the
    // next track and reset listenedMs_ and track_.
    maybeReportPlay(true);
    flushPlayEventDuration();
    emit trackEnded();
    if (generation_ != gen) return;
  } else if (eng && ui && !seeking_) {
    // The engine's counter first: the settings are read only once something is silent.
    const double silent = engine_->silentSeconds();
    const bool skip = silent > 0 && silenceSkipEnabled();
    const double threshold = skip ? silenceSkipSeconds() : 0.0;
    if (skip && silent >= threshold) {
      logTransport(QStringLiteral("fin de piste"), QStringLiteral("auto (silence)"),
                   QStringLiteral("silence=") + oneDecimal(silent) + QStringLiteral("s seuil=") +
                       QString::number(threshold) + QStringLiteral("s"));
      // Without the reset, the same stretch of silence would end the track again on the next tick.
      engine_->resetSilence();
      maybeReportPlay(true);
      emit trackEnded();
      if (generation_ != gen) return;
      // Nothing took over (no next entry, or it is still being fetched): stop instead of
      // playing silence for ever.
      if (hasFile() && engine_->isPlaying()) {
        engine_->stop();
        isPlaying_ = false;
        disarmWatchdog();
        flushPlayEventDuration();
      }
    }
  }

  maybeReportPlay(false);

  double shownPos = pos;
  double shownEl = pos;
  if (mode == ForcedLoopMode::Infinite) {
    shownPos = withinPass(pos, knownDuration_.value_or(dur > 0 ? dur : 0.0));
    shownEl = elapsedMs_ / 1000.0;
  }
  // While a start is pending, the requested state is shown instead of the engine's, which is not
  // playing yet.
  bool playing = engineStartPending_ ? isPlaying_ : engine_->isPlaying();
  // An engine that ran to its end since `eng` was read is the next tick's to report: taken
  // here, the track would stop without ever ending.
  if (!playing && eng && isPlaying_ && !engineStartPending_) playing = true;
  if (shownPos == position_ && shownEl == elapsed_ && dur == duration_ && playing == isPlaying_)
    return;
  const bool moved = dur == duration_ && playing == isPlaying_;
  position_ = shownPos;
  elapsed_ = shownEl;
  duration_ = dur;
  isPlaying_ = playing;
  moved ? emit positionChanged() : notify();
}

// Runs a loop from here: when a pass has run out, the engine is sent back to 0. Progress towards
// the total is taken from listenedMs_, since the engine's position starts over with each pass.
void PlayerController::tickForceLoop(qint64 nowMs) {
  const double listened = listenedMs_ / 1000.0;
  const bool eng = engine_->isPlaying();
  // The first 1.5 seconds are exempt, so an engine slow to get going is not taken for a finished
  // pass.
  const bool stoppedEarly = !eng && isPlaying_ && !engineStartPending_ && listenedMs_ > 1500;
  const bool silentStall = eng && engine_->silentSeconds() >= 1.2;
  bool stalled = false;
  if (!isPlaying_)
    stalled = false;
  else if (stoppedEarly)
    stalled = true;
  else if (!silentStall)
    stalled = false;
  else if (!(knownDuration_.value_or(0.0) > 0))
    stalled = true;
  else
    stalled = engine_->positionSeconds() >= *knownDuration_ - 2.0;

  auto restartIfStalled = [&] {
    // At most one restart per second, which gives the engine time to react to the previous one.
    if (!stalled || nowMs - lastStallRestartMs_ < 1000) return;
    lastStallRestartMs_ = nowMs;
    // Counts restarts in a row after the engine stopped by itself; one caused by silence sets it
    // back to 0. The first two seek to the start, the third reloads the file.
    stallRestartCount_ = stoppedEarly ? stallRestartCount_ + 1 : 0;
    if (stallRestartCount_ > 2) {
      stallRestartCount_ = 0;
      replayCurrent();
      return;
    }
    engine_->seek(0.0);
    engine_->resetSilence();
    // An engine that was merely silent is still running and needs only the seek.
    if (stoppedEarly) engine_->play();
  };

  if (loopPolicy_.mode() == ForcedLoopMode::Infinite) {
    const quint64 gen = generation_;
    restartIfStalled();
    // The restart may have reloaded the file; the listened time read above then belongs to the
    // previous load.
    if (generation_ != gen) return;
    const double dur = knownDuration_.value_or(duration_);
    const double shown = withinPass(listened, knownDuration_.value_or(0.0));
    if (shown != position_ || listened != elapsed_ || dur != duration_) {
      position_ = shown;
      elapsed_ = listened;
      duration_ = dur;
      notify();
    }
    return;
  }

  const double target = displayedDuration_.value_or(0.0);
  if (!(target > 0)) {
    restartIfStalled();
    return;
  }
  // Once stopped (ended, or paused) nothing more is due: without this guard an ended loop
  // would end again on every tick while nothing follows it.
  if (!isPlaying_) return;
  // The fade ends on the target: with a total of 200 seconds and a fade of 8, it begins at 192.
  if (loopPolicy_.fadesOut() && target - listened <= loopPolicy_.settings().fadeSecs) {
    fadingOut_ = true;
    fadeStartMs_ = nowMs;
    notify();
    return;
  }
  if (listened >= target) {
    stopAfterForcedLoop();
    return;
  }
  const quint64 gen = generation_;
  restartIfStalled();
  if (generation_ != gen) return;
  if (listened != position_ || target != duration_) {
    position_ = elapsed_ = listened;
    duration_ = target;
    notify();
  }
}

void PlayerController::tickForcedFadeout(qint64 nowMs) {
  const double f = loopPolicy_.settings().fadeSecs;
  // The volume falls linearly: 2 seconds into an 8 second fade it is 0.75. A fade length of 0
  // counts as finished at once.
  const double progress = f > 0 ? std::clamp((nowMs - fadeStartMs_) / 1000.0 / f, 0.0, 1.0) : 1.0;
  engine_->setVolume(1.0 - progress);
  if (progress >= 1.0) {
    // Cleared before the stop, whose trackEnded() may load another track; this fade must not carry
    // on into it.
    fadingOut_ = false;
    stopAfterForcedLoop();
  } else {
    notify();
  }
}

void PlayerController::stopAfterForcedLoop() {
  // The engine stops before the volume returns to full, otherwise the tail of a faded track would
  // be heard loud again.
  engine_->stop();
  engine_->setVolume(1.0);
  // Must be false before the next tick, which would otherwise take the stopped engine for a
  // natural end and report it again.
  isPlaying_ = false;
  disarmWatchdog();
  maybeReportPlay(true);
  emit trackEnded();
  notify();
}

void PlayerController::endLoopedPlayback() {
  // Drops an earlier planned stop first, since the policy decides afresh from the known length and
  // the time listened.
  stopAtListenedSecs_.reset();
  if (!hasFile() || !isPlaying_) return;
  switch (loopPolicy_.cutAction(knownDuration_, listenedMs_)) {
    case LoopCutAction::None:
      break;
    case LoopCutAction::PlayToNominalEnd:
      // tick() compares this with the listened time and stops the track there.
      stopAtListenedSecs_ = knownDuration_;
      break;
    case LoopCutAction::FadeOut:
      // Only the start is noted here; tick() lowers the volume step by step and then stops the
      // track.
      fadingOut_ = true;
      fadeStartMs_ = now();
      break;
    case LoopCutAction::StopNow:
      stopAfterForcedLoop();
      break;
  }
}

// ---------------------------------------------------------------- play records

void PlayerController::maybeReportPlay(bool forceEnd) {
  // With forceEnd false this is called on ordinary ticks, and the recorder decides whether the
  // play is due; the end of a track passes true.
  recorder_->maybeReport(forceEnd, track_, backendName_, listenedMs_, duration_);
}

void PlayerController::flushPlayEventDuration() { recorder_->flush(listenedMs_); }

bool PlayerController::listenedTimeAwaitsItsRow() const { return recorder_->flushAwaitsItsRow(); }

// ---------------------------------------------------------------- local artwork

QCoro::Task<void> PlayerController::applyLocalArtwork(QString path, QString entryPath,
                                                      int subsongIdx) {
  // The caller has checked that the artwork service exists. Path and entry path are taken by value
  // because the coroutine outlives the call.
  PlayerArtwork& artwork = *services_.artwork;
  QPointer<PlayerController> self(this);
  const quint64 gen = generation_;
  try {
    // A picture found for the path comes first; the one embedded in the file is used only when
    // there is none.
    auto besideFile = artwork.findLocal(path);
    std::optional<QString> art = co_await std::move(besideFile);
    if (!self) co_return;
    if (art) {
      showLocalArtwork(path, *art);
      // Stored even if another track is shown by now: the arguments name the file the picture
      // belongs to.
      if (services_.library) services_.library->setTrackArtwork(*art, entryPath, path, subsongIdx);
      co_return;
    }
    // The engine's picture is that of the file it holds now: only this load's will do.
    if (generation_ != gen) co_return;
    const std::optional<QByteArray> bytes = engine_->trackArtwork();
    if (!bytes || bytes->isEmpty()) co_return;
    auto stored = artwork.storeEmbedded(path, *bytes, engine_->trackArtworkMime());
    art = co_await std::move(stored);
    if (self && art) showLocalArtwork(path, *art);
  } catch (const std::exception& e) {
    // loadFile() does not wait for this task, so a failed search ends here in the log and playback
    // goes on.
    logLine(logPlayback(), QStringLiteral("local artwork: ") + QString::fromUtf8(e.what()));
  }
}

void PlayerController::showLocalArtwork(const QString& path, const QString& art) {
  // A late result must neither land on another track nor replace artwork that arrived in the
  // meantime.
  if (track_.filePath != path || !track_.artworkUrl.isEmpty()) return;
  track_.artworkUrl = art;
  notify();
}

// ---------------------------------------------------------------- track notification

void PlayerController::scheduleTrackNotification() {
  const UserSettings* settings = UserSettings::instance();
  if (!settings || !settings->notifyTrackChange()) return;
  const QString path = track_.filePath;
  const int subsong = track_.subsongIdx;
  // Path and subsong are captured and compared again when the timer fires, so a track skipped
  // within the delay is not announced. The timer is bound to this object and does not fire after
  // its destruction.
  QTimer::singleShot(kNotifyDelayMs, this,
                     [this, path, subsong] { notifyTrackChange(path, subsong); });
}

QCoro::Task<void> PlayerController::notifyTrackChange(QString path, int subsong) {
  if (track_.filePath != path || track_.subsongIdx != subsong || !services_.host) co_return;
  QPointer<PlayerController> self(this);
  QString art;
  try {
    art = co_await services_.host->notificationArt();
  } catch (...) {
    // A failed picture lookup still lets the notification go out, without artwork.
    art.clear();
  }
  // The track may have changed during the wait, and title and artist are read only below.
  if (!self || track_.filePath != path || track_.subsongIdx != subsong) co_return;
  // Plain text: the host shows these verbatim and escapes them where markup could apply.
  QVariantMap args{{QStringLiteral("title"), displayTitle()},
                   {QStringLiteral("artist"), track_.artist},
                   {QStringLiteral("artwork"), art}};
  try {
    services_.host->notifyTrack(args);
  } catch (...) {
    // the notification is optional
  }
}

// ---------------------------------------------------------------- track context

void PlayerController::setKnownDuration(double s) {
  // Zero or a negative value makes the length unknown again; the engine's own length is then the
  // fallback when the policy gives none to display.
  knownDuration_ = s > 0 ? std::optional<double>(s) : std::nullopt;
  displayedDuration_ = loopPolicy_.displayedDuration(s, nativeLoop_);
  duration_ = displayedDuration_.value_or(engine_->durationSeconds());
  engine_->setTrackEndSeconds(loopPolicy_.trackEndSeconds(displayedDuration_));
  notify();
}

bool PlayerController::fillTrack(quint64 generation, const TrackFill& fill) {
  // The generation is the one the lookup was started for, so an answer that arrives after another
  // load is refused.
  if (generation != generation_ || !hasFile()) return false;
  bool any = false;
  // Only empty fields are filled, so what the caller, the tags or an earlier fill supplied stays.
  auto take = [&any](QString& field, const std::optional<QString>& value) {
    if (field.isEmpty() && value && !value->isEmpty()) {
      field = *value;
      any = true;
    }
  };
  take(track_.artworkUrl, fill.artworkUrl);
  take(track_.albumId, fill.albumId);
  take(track_.artist, fill.artist);
  // Names and ids are replaced together, so that the two lists come from the same source.
  if (artistNames_.isEmpty() && !fill.artistNames.isEmpty()) {
    artistNames_ = fill.artistNames;
    artistIds_ = fill.artistIds;
    any = true;
  }
  if (any) notify();
  return any;
}

void PlayerController::updateTrackLabel(const QString& artist, const QString& title) {
  bool changedAny = false;
  // A null string means "leave as it is", while an empty one that is not null clears the text.
  if (!title.isNull() && title != track_.title) {
    track_.title = title;
    changedAny = true;
  }
  if (!artist.isNull() && artist != track_.artist) {
    track_.artist = artist;
    changedAny = true;
  }
  if (changedAny) notify();
}

void PlayerController::setAlbumContext(const QString& collectionSlug, const QString& forPath,
                                       const QString& platformName, std::optional<int> year) {
  // A null path means the current track; any other must match it, so context that arrives late is
  // ignored.
  if (!forPath.isNull() && forPath != track_.filePath) return;
  track_.collectionSlug = collectionSlug;
  track_.platformName = platformName;
  // A missing year keeps the one already known, whereas slug and platform are overwritten even
  // with empty text.
  if (year) track_.year = year;
  recorder_->setOrigin(forPath.isNull() ? track_.filePath : forPath, collectionSlug, platformName,
                       year);
  notify();
}

// ---------------------------------------------------------------- getters

QString PlayerController::displayTitle() const {
  // Subsongs are indexed from 0 but shown from 1: index 0 without a title reads "Subsong 1".
  return track_.title.isEmpty()
             ? QStringLiteral("Subsong ") + QString::number(track_.subsongIdx + 1)
             : track_.title;
}

bool PlayerController::isPlayingUnder(const QString& path) const {
  if (!hasFile()) return false;
  if (track_.filePath == path) return true;
  // The closing slash keeps "/music/a" from matching a file under "/music/ab".
  const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
  return track_.filePath.startsWith(prefix);
}
