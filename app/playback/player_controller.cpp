#include "playback/player_controller.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "playback/player_engine.h"
#include "playback/player_settings.h"
#include "playback/queue_persistence.h"
#include "playback/transport_log.h"
#include "platform/app_log.h"

namespace {
PlayerController* g_current = nullptr;

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

void logTransport(const QString& action, const QString& source, const QString& detail) {
  QString line = QStringLiteral("[transport] ") + action + QStringLiteral(" ← ") + source;
  if (!detail.isEmpty()) line += QStringLiteral(" | ") + detail;
  logLine(logPlayback(), line);
}

qint64 PlayerController::monotonicMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Offset so that a first reading is never 0 ("no previous tick").
  return timer.elapsed() + 1000;
}

PlayerController::PlayerController(PlayerEngine* engine, PlayerSettings* settings,
                                   PlayerServices services, Clock clock, QObject* parent)
    : QObject(parent),
      engine_(engine),
      settings_(settings),
      services_(std::move(services)),
      clock_(clock ? std::move(clock) : Clock(&PlayerController::monotonicMs)) {
  loopMode_ = int(settings_->clampedInt(QStringLiteral("playback.transport_loop_mode"), 0, 0, 2));
  g_current = this;
}

PlayerController::~PlayerController() {
  if (g_current == this) g_current = nullptr;
}

PlayerController* PlayerController::current() { return g_current; }

// ---------------------------------------------------------------- settings-derived rules

QString PlayerController::effectiveForceLoopMode() const {
  if (loopMode_ == 2) return QStringLiteral("infinite");
  if (loopMode_ == 1) return QStringLiteral("off");
  const QString m =
      settings_->stringValue(QStringLiteral("playback.force_loop_mode"), QStringLiteral("off"));
  if (m == QLatin1String("on") || m == QLatin1String("infinite")) return m;
  return QStringLiteral("off");
}

int PlayerController::forceLoopModeNumber() const {
  const QString m = effectiveForceLoopMode();
  return m == QLatin1String("infinite") ? 2 : m == QLatin1String("on") ? 1 : 0;
}

bool PlayerController::forceLoopActive() const {
  return effectiveForceLoopMode() != QLatin1String("off") && !nativeLoop_;
}

int PlayerController::loopCount() const {
  return int(settings_->clampedInt(QStringLiteral("playback.loop_count"), 2, 0, 16));
}

bool PlayerController::forceFadeout() const {
  return settings_->boolValue(QStringLiteral("playback.force_fadeout"), false);
}

double PlayerController::fadeSecs() const {
  return settings_->clampedDouble(QStringLiteral("playback.fadeout_secs"), 3.0, 0.0, 10.0);
}

double PlayerController::defaultTrackLength() const {
  const double v =
      settings_->doubleValue(QStringLiteral("playback.default_track_length_secs"), 150.0);
  return std::isfinite(v) && v > 0 ? v : 150.0;
}

std::optional<double> PlayerController::displayedDurationFor(double s) const {
  if (!(s > 0)) return std::nullopt;
  if (!forceLoopActive()) return s;
  if (effectiveForceLoopMode() == QLatin1String("on")) return s * (loopCount() + 1);
  return s;
}

double PlayerController::producerTrackEndSecs() const {
  if (effectiveForceLoopMode() == QLatin1String("infinite")) return 0.0;
  return displayedDuration_.value_or(0.0);
}

void PlayerController::pushForcedLoopSnapshot() {
  if (!nominalSet_) return;
  engine_->setForcedLoop(forceLoopModeNumber(), loopCount(), forceFadeout(), fadeSecs(),
                         nominalLength_);
}

void PlayerController::onSettingsChanged() { pushForcedLoopSnapshot(); }

// ---------------------------------------------------------------- transport

void PlayerController::armWatchdog() {
  engineStartPending_ = true;
  engineStartArmedMs_ = now();
}

void PlayerController::playAndConfirmStart() {
  engine_->play();
  if (engine_->isPlaying()) disarmWatchdog();
}

void PlayerController::togglePlay() {
  if (primed_) {
    primed_ = false;
    if (onReplayCurrent) onReplayCurrent();
    return;
  }
  if (queueFinished_ && !isPlaying_ && onRestartQueue) {
    queueFinished_ = false;
    onRestartQueue();
    return;
  }
  if (!hasFile()) return;
  if (isPlaying_) {
    engine_->pause();
    isPlaying_ = false;
    disarmWatchdog();
    notify();
    return;
  }
  isPlaying_ = true;
  armWatchdog();
  if (onActivateSession) {
    try {
      onActivateSession();
    } catch (...) {
      // the session is best effort; playback starts all the same
    }
  }
  // The tick counts listened time from here, not from before the pause.
  lastTickMs_ = now();
  playAndConfirmStart();
  notify();
}

void PlayerController::goNext() {
  if (onNext) onNext();
}

void PlayerController::goPrev() {
  const bool restart = isPlaying_ && position_ >= 3.0;
  if (onPrev && !restart) {
    onPrev();
    return;
  }
  if (primed_) {
    primed_ = false;
    if (onReplayCurrent) onReplayCurrent();
    return;
  }
  if (hasFile()) {
    seek(0.0);
    if (!isPlaying_) togglePlay();
  }
}

void PlayerController::goToQueueIndex(int i) {
  if (onGoToIndex) onGoToIndex(i);
}

void PlayerController::seek(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0.0;
  queueFinished_ = false;
  if (forceLoopActive()) {
    const double kd = knownDuration_.value_or(0.0);
    const double target = kd > 0 ? std::fmod(seconds, kd) : seconds;
    listenedMs_ = elapsedMs_ = qint64(std::llround(seconds * 1000.0));
    loopBaseOffset_ = seconds - target;
    engine_->seek(target);
    engine_->resetSilence();
  } else {
    engine_->seek(seconds);
    elapsedMs_ = qint64(std::llround(seconds * 1000.0));
  }
  seeking_ = true;
  position_ = elapsed_ = seconds;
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

void PlayerController::tearDownPlayerUi() {
  filePath_ = QString();
  notify();
  if (onTearDownUi) onTearDownUi();
}

void PlayerController::stopAndTearDown() {
  stop();
  primed_ = false;  // nothing is shown any more, so Play must not revive a stale entry
  tearDownPlayerUi();
}

void PlayerController::replayCurrent() {
  if (!hasFile()) return;
  TrackLoad l;
  l.path = filePath_;
  l.title = title_;
  l.artist = artist_;
  l.artworkTargetDir = artworkTargetDir_;
  l.artworkUrl = artworkUrl_;
  l.durationS = displayedDuration_;
  l.formatExt = formatExt_;
  l.album = album_;
  l.albumId = albumId_;
  l.onlineId = onlineId_;
  l.subsongIdx = subsongIdx_;
  l.entryPath = entryPath_;
  l.artistNames = artistNames_;
  l.artistIds = artistIds_;
  l.subsongCount = subsongCount_;
  l.source = onlineId_.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
  loadFile(l);
}

void PlayerController::cycleLoopMode() {
  const bool wasForced = effectiveForceLoopMode() != QLatin1String("off");
  loopMode_ = (loopMode_ + 1) % 3;
  settings_->setValue(QStringLiteral("playback.transport_loop_mode"), loopMode_);
  pushForcedLoopSnapshot();
  if (wasForced && effectiveForceLoopMode() == QLatin1String("off")) endLoopedPlayback();
  if (onLoopModeChanged) onLoopModeChanged();
  notify();
}

void PlayerController::toggleShuffle() {
  if (onToggleShuffle) onToggleShuffle();
}

void PlayerController::setShuffleEnabled(bool on) {
  if (shuffleEnabled_ == on) return;
  shuffleEnabled_ = on;
  notify();
}

// ---------------------------------------------------------------- loading

bool PlayerController::loadFile(const TrackLoad& in) {
  flushPlayEventDuration();
  ++generation_;
  const bool adopt = in.adoptHandoff;
  if (!adopt) engine_->stop();

  const bool forcedWanted = effectiveForceLoopMode() != QLatin1String("off");
  nominalLength_ = in.durationS.value_or(0.0) > 0 ? *in.durationS : defaultTrackLength();
  nominalSet_ = true;
  if (!adopt) pushForcedLoopSnapshot();

  loadingPath_ = in.path;
  loadingFormatExt_ = in.formatExt;
  loadingSubsong_ = in.subsongIdx;
  loadingOnlineId_ = in.onlineId;

  const QString enginePath = enginePathFor(in.path, in.subsongIdx);
  bool ok = true;
  if (!adopt) {
    if (persistence_) persistence_->markLoading(enginePath);
    ok = engine_->loadFile(enginePath);
    if (persistence_) persistence_->clearLoading();
  }

  lastHandoffSerial_ = engine_->nextFileAvailable() ? engine_->handoffSerial() : 0;
  nextArmed_ = false;
  loadFailedFileMissing_ = false;
  nativeLoop_ = ok && forcedWanted && engine_->hasNativeLoopSupport();

  if (!ok) {
    const QFileInfo fi(in.path);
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
    if (onLoadResult) onLoadResult(false);
    return false;
  }

  const quint64 gen = generation_;
  traces_[gen] = LoadTrace{};
  // Only the newest loads can still receive late results.
  while (traces_.size() > 8) traces_.erase(traces_.begin());

  primed_ = false;
  queueFinished_ = false;
  filePath_ = in.path;
  entryPath_ = in.entryPath;
  subsongIdx_ = in.subsongIdx;
  title_ = in.title;
  backendName_ = engine_->backendName();
  artworkUrl_ = in.artworkUrl;
  artworkTargetDir_ = in.artworkTargetDir;
  artist_ = in.artist;
  artistNames_.clear();
  for (const QString& n : in.artistNames)
    if (!n.trimmed().isEmpty()) artistNames_ << n;
  artistIds_ = in.artistIds;
  album_ = in.album;
  artistFromFileTag_ = false;

  if (in.onlineId.isEmpty()) {
    if (artist_.isEmpty()) {
      const QString tag = engine_->tagArtist();
      if (!tag.isEmpty()) artist_ = tag;
    }
    if (in.subsongIdx == 0 && in.subsongCount.value_or(1) <= 1) {
      const QString tag = engine_->tagTitle().trimmed();
      if (!tag.isEmpty()) title_ = tag;
    }
  }
  if (album_.isEmpty() && in.albumId.isEmpty()) {
    const QString tag = engine_->tagAlbum();
    if (!tag.isEmpty()) album_ = tag;
  }

  albumId_ = in.albumId;
  onlineId_ = in.onlineId;
  subsongCount_ = in.subsongCount;
  formatExt_ = in.formatExt;
  collectionSlug_.clear();
  platformName_.clear();
  year_.reset();
  trackId_.reset();
  trackIdPath_.clear();
  playEventId_.reset();
  pendingPlayEventId_.reset();
  // Another track's flag must not show on this one while its own is being read.
  isFavourite_ = false;

  isPlaying_ = true;
  if (!adopt) armWatchdog();

  seeking_ = false;
  position_ = elapsed_ = 0.0;
  listenedMs_ = elapsedMs_ = 0;
  stopAtListenedSecs_.reset();
  lastStallRestartMs_ = 0;
  stallRestartCount_ = 0;
  loopBaseOffset_ = 0.0;
  playLogged_ = false;
  lastTickMs_ = now();

  if (fadingOut_) {
    fadingOut_ = false;
    engine_->setVolume(1.0);
  }

  const double engineDur = engine_->durationSeconds();
  const double given = in.durationS.value_or(0.0);
  knownDuration_ = given > 0       ? std::optional<double>(given)
                   : engineDur > 0 ? std::optional<double>(engineDur)
                                   : std::nullopt;
  const QString mode = effectiveForceLoopMode();
  if (nativeLoop_) {
    displayedDuration_ = (mode == QLatin1String("on") && given > 0)
                             ? std::optional<double>(given * (loopCount() + 1))
                             : std::nullopt;
  } else if (!forceLoopActive()) {
    displayedDuration_ = knownDuration_;
  } else if (mode == QLatin1String("on")) {
    displayedDuration_ =
        knownDuration_ ? std::optional<double>(*knownDuration_ * (loopCount() + 1)) : std::nullopt;
  } else {
    displayedDuration_ = knownDuration_;
  }
  if (!displayedDuration_ && !(engineDur > 0) && backendName_ == QLatin1String("uade"))
    displayedDuration_ = defaultTrackLength();
  duration_ = displayedDuration_.value_or(engineDur);

  engine_->setTrackEndSeconds(producerTrackEndSecs());
  if (!adopt) playAndConfirmStart();
  notify();
  scheduleTrackNotification();

  TrackUpsert up;
  const bool catalogue = !in.onlineId.isEmpty();
  up.artist = (!in.artist.isEmpty() || catalogue) ? in.artist : artist_;
  up.album = (!in.album.isEmpty() || catalogue) ? in.album : album_;
  up.artworkUrl = in.artworkUrl;
  if (given > 0)
    up.durationS = given;
  else if (engineDur > 0 && !nativeLoop_)
    up.durationS = engineDur;
  up.entryPath = in.entryPath;
  up.formatExt = in.formatExt;
  up.title = title_;
  up.onlineId = in.onlineId;
  up.path = in.path;
  up.source = in.source;
  up.subsongCount = in.subsongCount;
  up.subsongIdx = in.subsongIdx;
  if (!up.album.isEmpty()) up.albumId = in.albumId;
  persistPlay(gen, up, backendName_, in.recordAsAlbum, albumId_);
  refreshFavourite();

  if (onLoadResult) onLoadResult(true);
  return true;
}

void PlayerController::primeForDisplay(const TrackLoad& e) {
  filePath_ = e.path;
  title_ = e.title;
  artist_ = e.artist;
  artistNames_ = e.artistNames;
  artistIds_ = e.artistIds;
  artistFromFileTag_ = false;
  album_ = e.album;
  albumId_ = e.albumId;
  onlineId_ = e.onlineId;
  artworkUrl_ = e.artworkUrl;
  artworkTargetDir_.clear();
  subsongIdx_ = e.subsongIdx;
  duration_ = e.durationS.value_or(0.0);
  position_ = elapsed_ = 0.0;
  elapsedMs_ = 0;
  isPlaying_ = false;
  disarmWatchdog();
  primed_ = true;
  notify();
}

void PlayerController::armNextTrack(std::optional<double> durationS, const QString& path,
                                    int subsongIdx) {
  if (!engine_->nextFileAvailable()) return;
  if (effectiveForceLoopMode() == QLatin1String("infinite") || forceLoopActive()) {
    engine_->clearNextFile();
    nextArmed_ = false;
    return;
  }
  nextArmed_ = true;
  const double nominal = durationS.value_or(0.0) > 0 ? *durationS : defaultTrackLength();
  engine_->setNextFile(enginePathFor(path, subsongIdx),
                       effectiveForceLoopMode() == QLatin1String("on") ? 1 : 0, loopCount(),
                       forceFadeout(), fadeSecs(), nominal);
}

void PlayerController::clearNextTrack() {
  engine_->clearNextFile();
  nextArmed_ = false;
}

// ---------------------------------------------------------------- the tick

void PlayerController::tick() {
  if (!hasFile() || primed_) return;
  const quint64 gen = generation_;

  if (engine_->nextFileAvailable()) {
    const qint64 serial = engine_->handoffSerial();
    if (serial != lastHandoffSerial_) {
      lastHandoffSerial_ = serial;
      if (onHandoff) onHandoff();
      // An adopted hand-off has reset the counters; this tick's readings are stale.
      if (generation_ != gen) return;
    }
  }

  const double engineDur = engine_->durationSeconds();
  if (seeking_) {
    const bool stillSeeking = engine_->isSeeking();
    const double progress = engine_->seekProgressSeconds();
    const double dur = displayedDuration_.value_or(engineDur);
    const bool infinite = effectiveForceLoopMode() == QLatin1String("infinite");
    if (!stillSeeking) {
      seeking_ = false;
      const double pos = forceLoopActive() ? listenedMs_ / 1000.0 : engine_->positionSeconds();
      const double el = infinite ? elapsedMs_ / 1000.0 : pos;
      position_ = pos;
      elapsed_ = el;
      duration_ = dur;
      lastTickMs_ = now();  // the seek took its own time; it was not listening
      notify();
      return;
    }
    const double pos = forceLoopActive() ? loopBaseOffset_ + progress : progress;
    const double el = infinite ? elapsedMs_ / 1000.0 : pos;
    if (pos == position_ && el == elapsed_) return;
    position_ = pos;
    elapsed_ = el;
    duration_ = dur;
    notify();
    return;
  }

  const double pos = engine_->positionSeconds();
  const double dur = displayedDuration_.value_or(engineDur);
  const qint64 nowMs = now();

  if (isPlaying_ && lastTickMs_ > 0) {
    const qint64 delta = std::clamp<qint64>(nowMs - lastTickMs_, 0, kMaxTickDeltaMs);
    listenedMs_ += delta;
    elapsedMs_ += delta;
  }
  lastTickMs_ = nowMs;

  if (engineStartPending_) {
    if (engine_->isPlaying()) {
      disarmWatchdog();
    } else if (nowMs - engineStartArmedMs_ > kWatchdogMs) {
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

  if (stopAtListenedSecs_ && listenedMs_ / 1000.0 >= *stopAtListenedSecs_) {
    stopAtListenedSecs_.reset();
    stopAfterForcedLoop();
    return;
  }

  if (forceLoopActive()) {
    tickForceLoop(nowMs);
    return;
  }

  const QString mode = effectiveForceLoopMode();
  const double margin = nextArmed_ ? 2.0 : 0.0;
  if (mode != QLatin1String("infinite") && displayedDuration_.value_or(0.0) > 0 &&
      pos >= *displayedDuration_ + margin && engine_->isPlaying()) {
    logTransport(QStringLiteral("fin forcée"), QStringLiteral("durée connue atteinte"),
                 QStringLiteral("pos=") + oneDecimal(pos) + QStringLiteral("s durée=") +
                     oneDecimal(*displayedDuration_) + QStringLiteral("s"));
    engine_->stop();
  }

  const bool eng = engine_->isPlaying();
  const bool ui = isPlaying_;
  const bool pend = engineStartPending_;
  if (!eng && ui && !pend) {
    logTransport(QStringLiteral("fin de piste"), QStringLiteral("auto (moteur arrêté seul)"),
                 QStringLiteral("moteur=") + boolText(eng) + QStringLiteral(" ui=") + boolText(ui) +
                     QStringLiteral(" démarrageEnAttente=") + boolText(pend) +
                     QStringLiteral(" pos=") + oneDecimal(pos) + QStringLiteral("s"));
    maybeFireLogPlay(true);
    flushPlayEventDuration();
    if (onTrackEnded) onTrackEnded();
    if (generation_ != gen) return;
  } else if (eng && ui && !seeking_ &&
             settings_->boolValue(QStringLiteral("playback.silence_skip"), true)) {
    const double threshold =
        settings_->doubleValue(QStringLiteral("playback.silence_skip_secs"), 10.0);
    const double silent = engine_->silentSeconds();
    if (silent >= threshold) {
      logTransport(QStringLiteral("fin de piste"), QStringLiteral("auto (silence)"),
                   QStringLiteral("silence=") + oneDecimal(silent) + QStringLiteral("s seuil=") +
                       QString::number(threshold) + QStringLiteral("s"));
      engine_->resetSilence();
      maybeFireLogPlay(true);
      if (onTrackEnded) onTrackEnded();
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

  maybeFireLogPlay(false);

  double shownPos = pos;
  double shownEl = pos;
  if (mode == QLatin1String("infinite")) {
    const double cap = knownDuration_.value_or(dur > 0 ? dur : 0.0);
    if (pos <= 0)
      shownPos = 0.0;
    else if (cap > 0)
      shownPos = std::min(pos, cap);
    shownEl = elapsedMs_ / 1000.0;
  }
  const bool playing = engineStartPending_ ? isPlaying_ : engine_->isPlaying();
  if (shownPos == position_ && shownEl == elapsed_ && dur == duration_ && playing == isPlaying_)
    return;
  position_ = shownPos;
  elapsed_ = shownEl;
  duration_ = dur;
  isPlaying_ = playing;
  notify();
}

void PlayerController::tickForceLoop(qint64 nowMs) {
  const double listened = listenedMs_ / 1000.0;
  const bool eng = engine_->isPlaying();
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
    if (!stalled || nowMs - lastStallRestartMs_ < 1000) return;
    lastStallRestartMs_ = nowMs;
    stallRestartCount_ = stoppedEarly ? stallRestartCount_ + 1 : 0;
    if (stallRestartCount_ > 2) {
      stallRestartCount_ = 0;
      replayCurrent();
      return;
    }
    engine_->seek(0.0);
    engine_->resetSilence();
    if (stoppedEarly) engine_->play();
  };

  if (effectiveForceLoopMode() == QLatin1String("infinite")) {
    const quint64 gen = generation_;
    restartIfStalled();
    if (generation_ != gen) return;
    const double dur = knownDuration_.value_or(duration_);
    double shown = std::max(0.0, listened);
    if (knownDuration_.value_or(0.0) > 0) shown = std::min(shown, *knownDuration_);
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
  const double f = fadeSecs();
  if (forceFadeout() && f > 0 && target - listened <= f) {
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
  const double f = fadeSecs();
  const double progress = f > 0 ? std::clamp((nowMs - fadeStartMs_) / 1000.0 / f, 0.0, 1.0) : 1.0;
  engine_->setVolume(1.0 - progress);
  if (progress >= 1.0) {
    fadingOut_ = false;
    stopAfterForcedLoop();
  } else {
    notify();
  }
}

void PlayerController::stopAfterForcedLoop() {
  engine_->stop();
  engine_->setVolume(1.0);
  isPlaying_ = false;
  disarmWatchdog();
  maybeFireLogPlay(true);
  if (onTrackEnded) onTrackEnded();
  notify();
}

LoopCutAction PlayerController::loopCutAction() const {
  if (!(knownDuration_.value_or(0.0) > 0)) return LoopCutAction::None;
  if (listenedMs_ / 1000.0 < *knownDuration_) return LoopCutAction::PlayToNominalEnd;
  if (forceFadeout() && fadeSecs() > 0) return LoopCutAction::FadeOut;
  return LoopCutAction::StopNow;
}

void PlayerController::endLoopedPlayback() {
  stopAtListenedSecs_.reset();
  if (!hasFile() || !isPlaying_) return;
  switch (loopCutAction()) {
    case LoopCutAction::None:
      break;
    case LoopCutAction::PlayToNominalEnd:
      stopAtListenedSecs_ = knownDuration_;
      break;
    case LoopCutAction::FadeOut:
      fadingOut_ = true;
      fadeStartMs_ = now();
      break;
    case LoopCutAction::StopNow:
      stopAfterForcedLoop();
      break;
  }
}

// ---------------------------------------------------------------- play logging

void PlayerController::maybeFireLogPlay(bool forceEnd) {
  if (playLogged_) return;
  if (listenedMs_ < 10000) return;
  if (!settings_->hasAuthToken()) return;
  const qint64 durMs = duration_ > 0 ? qint64(std::llround(duration_ * 1000.0)) : 0;
  const qint64 half = durMs / 2;
  if (!forceEnd && listenedMs_ < 30000 && (half == 0 || listenedMs_ < half)) return;

  if (!onlineId_.isEmpty()) {
    playLogged_ = true;
    QString songId = onlineId_;
    if (!songId.contains(QLatin1Char('#')) && (subsongIdx_ > 0 || subsongCount_.value_or(0) > 1))
      songId += QLatin1Char('#') + QString::number(subsongIdx_);
    logLine(logPlayback(), QStringLiteral("[PlayerCtrl] logPlay firing elapsed=") +
                               QString::number(listenedMs_) + QStringLiteral("ms songId=") +
                               songId);
    if (auto it = traces_.find(generation_); it != traces_.end()) it->second.logged = true;
    sendLogPlay(generation_, playEventId_, backendName_, listenedMs_, songId);
    return;
  }
  if (!hasFile()) return;
  playLogged_ = true;
  if (auto it = traces_.find(generation_); it != traces_.end()) it->second.logged = true;
  ExtPlay p;
  p.album = album_;
  p.artist = artist_;
  p.backendName = backendName_;
  p.listenedMs = listenedMs_;
  if (duration_ > 0) p.durationS = duration_;
  p.entryPath = entryPath_;
  p.fileName = lastPathComponent(filePath_);
  p.formatExt = formatExt_;
  p.playEventId = playEventId_;
  p.relPath = services_.relPathOf ? services_.relPathOf(filePath_) : QString();
  p.subsongIdx = subsongIdx_;
  p.title = title_;
  p.trackId = trackId_;
  sendExtPlay(p);
}

QCoro::Task<void> PlayerController::sendLogPlay(quint64 gen, std::optional<qint64> eventId,
                                                QString backend, qint64 ms, QString songId) {
  if (!services_.logPlay) co_return;
  QPointer<PlayerController> self(this);
  bool ok = false;
  try {
    ok = co_await services_.logPlay(backend, ms, songId);
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QStringLiteral("[PlayerCtrl] logPlay failed: ") + QString::fromUtf8(e.what()));
  }
  if (!self || !ok) co_return;
  auto it = traces_.find(gen);
  if (!eventId && it != traces_.end()) eventId = it->second.eventId;
  if (eventId) {
    if (services_.markPlayEventPushed) services_.markPlayEventPushed(*eventId);
  } else if (it != traces_.end()) {
    it->second.pushed = true;  // applied when the event row lands
  }
}

QCoro::Task<void> PlayerController::sendExtPlay(ExtPlay play) {
  if (!services_.recordExtPlay) co_return;
  try {
    co_await services_.recordExtPlay(play);
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QStringLiteral("[PlayerCtrl] recordExtPlay failed: ") + QString::fromUtf8(e.what()));
  }
}

void PlayerController::applyFlush(const LoadTrace& t) {
  if (!t.eventId) return;
  if (t.listenedMs > 0 && services_.setPlayEventDuration)
    services_.setPlayEventDuration(*t.eventId, t.listenedMs);
  if (!t.logged && services_.markPlayEventOffAccount) services_.markPlayEventOffAccount(*t.eventId);
}

void PlayerController::flushPlayEventDuration() {
  auto it = traces_.find(generation_);
  if (it == traces_.end() || it->second.flushed) return;
  LoadTrace& t = it->second;
  t.flushed = true;
  t.listenedMs = listenedMs_;
  t.logged = playLogged_;
  pendingPlayEventId_.reset();
  if (t.eventId) {
    applyFlush(t);
    traces_.erase(it);
  }
  // Otherwise the row is still being written: persistPlay applies the flush when it lands.
}

QCoro::Task<void> PlayerController::persistPlay(quint64 gen, TrackUpsert up, QString backend,
                                                bool recordAsAlbum, QString albumIdAtStart) {
  if (!services_.upsertTrack || !services_.recordPlay) co_return;
  QPointer<PlayerController> self(this);
  try {
    if (!up.subsongCount || *up.subsongCount <= 1) {
      const int probed = engine_->probeSubsongCount(up.path);
      if (probed > 1) up.subsongCount = probed;
    }
    up.collectionSlug = collectionSlug_;
    up.platformName = platformName_;
    up.year = year_;
    const QString id = co_await services_.upsertTrack(up);
    if (!self) co_return;
    const bool current = gen == generation_;
    // A slower write of an older load must not relabel the track that plays now.
    if (current) {
      trackId_ = id;
      trackIdPath_ = up.path;
    }
    if (!up.onlineId.isEmpty() && services_.pruneMissingDuplicates)
      services_.pruneMissingDuplicates(up.onlineId, up.subsongIdx, up.path);
    if (current && filePath_ == up.path &&
        (!collectionSlug_.isEmpty() || !platformName_.isEmpty() || year_) &&
        services_.setTrackOrigin)
      services_.setTrackOrigin(id, collectionSlug_, platformName_, year_);

    const qint64 event = co_await services_.recordPlay(id, backend);
    if (!self) co_return;
    auto it = traces_.find(gen);
    if (it != traces_.end()) {
      it->second.eventId = event;
      if (it->second.pushed && services_.markPlayEventPushed) services_.markPlayEventPushed(event);
      it->second.pushed = false;
      if (it->second.flushed) {
        applyFlush(it->second);
        traces_.erase(it);
      } else if (gen == generation_) {
        pendingPlayEventId_ = event;
      }
    }
    if (gen == generation_) playEventId_ = event;

    const int count = up.subsongCount.value_or(0);
    if (services_.upsertRecentAlbum && !up.album.isEmpty() &&
        ((!albumIdAtStart.isEmpty()) ||
         (recordAsAlbum && albumIdAtStart.isEmpty() && !up.onlineId.isEmpty() && count > 1))) {
      services_.upsertRecentAlbum(
          RecentAlbum{up.album, up.path, albumIdAtStart, up.artist, up.artworkUrl, up.onlineId});
    }
    refreshRecent();
    if (gen == generation_) refreshFavourite();
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QStringLiteral("LocalDb _persistPlay ERROR: ") + QString::fromUtf8(e.what()));
  }
}

// ---------------------------------------------------------------- favourites and history

std::optional<QString> PlayerController::libraryRefId() const {
  const QString base = !onlineId_.isEmpty() ? onlineId_ : filePath_;
  if (base.isEmpty()) return std::nullopt;
  const QString ref = base + QStringLiteral("?subsong=") + QString::number(subsongIdx_);
  return services_.libraryRefRewrite ? services_.libraryRefRewrite(ref) : ref;
}

QCoro::Task<void> PlayerController::refreshFavourite() {
  if (favouriteWriting_) {
    // Between the toggle's writes the library holds half of the change: read it after.
    favouriteRefreshDue_ = true;
    co_return;
  }
  const std::optional<QString> ref = libraryRefId();
  const std::optional<QString> trackId = trackId_;
  const quint64 query = ++favouriteQuery_;
  QPointer<PlayerController> self(this);
  std::optional<bool> fav;
  try {
    if (ref && services_.libraryItemFavourite) fav = co_await services_.libraryItemFavourite(*ref);
    if (!self) co_return;
    if (!fav && trackId && services_.trackIsFavourite)
      fav = co_await services_.trackIsFavourite(*trackId);
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QStringLiteral("[PlayerCtrl] refreshFavourite failed: ") + QString::fromUtf8(e.what()));
    co_return;
  }
  // A newer read, or another track loaded meanwhile: this answer is not about what plays.
  if (!self || query != favouriteQuery_ || libraryRefId() != ref) co_return;
  const bool value = fav.value_or(false);
  if (value == isFavourite_) co_return;
  isFavourite_ = value;
  notify();
}

QCoro::Task<void> PlayerController::toggleFavorite(QString guardedRefId) {
  if (!trackId_) co_return;
  const QString trackId = *trackId_;
  const bool value = !isFavourite_;
  const std::optional<QString> ref =
      !guardedRefId.isEmpty() ? std::optional<QString>(guardedRefId) : libraryRefId();
  FavouriteItem item;
  if (ref) {
    item.refId = *ref;
    item.title = title_;
    item.artist = artist_;
    item.album = album_;
    item.albumId = albumId_;
    item.artworkUrl = artworkUrl_;
    item.formatExt = formatExt_;
  }
  // What the account is told is taken now: the track may change during the writes.
  QString refPath = ref.value_or(QString());
  if (const int q = refPath.indexOf(QStringLiteral("?subsong=")); q >= 0) refPath.truncate(q);
  // The library's rule: a catalogue id never holds a path separator.
  const bool refIsPath = refPath.contains(QLatin1Char('/')) ||
                         refPath.startsWith(QLatin1String("{sandbox}")) ||
                         refPath.contains(QLatin1String(":\\"));
  const QString catalogueId = !refPath.isEmpty() && !refIsPath ? refPath : onlineId_;
  const QString localPath = !refPath.isEmpty() && refIsPath ? refPath : filePath_;
  LocalLibraryChange local;
  local.album = album_;
  local.artist = artist_;
  local.fileName = lastPathComponent(localPath);
  local.formatExt = formatExt_;
  local.relPath =
      services_.relPathOf && !localPath.isEmpty() ? services_.relPathOf(localPath) : QString();
  local.subsongIdx = subsongIdx_;
  local.title = title_;
  local.favourite = value;
  local.entryPath = entryPath_;
  if (duration_ > 0) local.durationS = duration_;

  isFavourite_ = value;
  // Invalidates a read still under way: it may have started before this write.
  ++favouriteQuery_;
  favouriteWriting_ = true;
  notify();
  QPointer<PlayerController> self(this);
  auto endWrite = [this] {
    favouriteWriting_ = false;
    if (favouriteRefreshDue_) {
      favouriteRefreshDue_ = false;
      refreshFavourite();
    }
  };
  try {
    if (services_.setFavorite) co_await services_.setFavorite(trackId, value);
    if (ref) {
      if (value && services_.addFavouriteToLibrary)
        co_await services_.addFavouriteToLibrary(item);
      else if (!value && services_.setLibraryTrackFavorite)
        co_await services_.setLibraryTrackFavorite(*ref, false);
    }
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QStringLiteral("[PlayerCtrl] toggleFavorite failed: ") + QString::fromUtf8(e.what()));
    if (!self) co_return;
    // Show what the library really holds rather than the flag that was not stored.
    favouriteRefreshDue_ = true;
    endWrite();
    co_return;
  }
  if (!self) co_return;
  endWrite();
  recordFavouriteForAccount(catalogueId, local);
}

QCoro::Task<void> PlayerController::recordFavouriteForAccount(QString catalogueId,
                                                              LocalLibraryChange local) {
  try {
    if (!catalogueId.isEmpty()) {
      if (services_.recordLibraryChange)
        co_await services_.recordLibraryChange(catalogueId, QStringLiteral("song"), local.favourite,
                                               local.subsongIdx);
    } else if (!local.fileName.isEmpty() && services_.recordLocalLibraryChange) {
      co_await services_.recordLocalLibraryChange(local);
    }
  } catch (const std::exception& e) {
    logLine(logPlayback(), QStringLiteral("[PlayerCtrl] favourite sync record failed: ") +
                               QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> PlayerController::loadHistory() {
  historyListening_ = true;
  co_await refreshRecent();
}

QCoro::Task<void> PlayerController::refreshRecent() {
  if (!services_.recentEntries) co_return;
  const quint64 query = ++recentQuery_;
  QPointer<PlayerController> self(this);
  try {
    QList<RecentEntry> entries = co_await services_.recentEntries();
    // Reads finish in order on the database thread, but never let an older list win.
    if (!self || query != recentQuery_) co_return;
    recent_ = std::move(entries);
    notify();
  } catch (const std::exception& e) {
    logLine(logPlayback(), QStringLiteral("loadHistory error: ") + QString::fromUtf8(e.what()));
  }
}

void PlayerController::onLibraryChanged() {
  if (hasFile()) refreshFavourite();
  if (historyListening_) refreshRecent();
}

// ---------------------------------------------------------------- track notification

void PlayerController::scheduleTrackNotification() {
  if (!settings_->boolValue(QStringLiteral("ui.notify_track_change"), false)) return;
  const QString path = filePath_;
  const int subsong = subsongIdx_;
  QTimer::singleShot(kNotifyDelayMs, this,
                     [this, path, subsong] { notifyTrackChange(path, subsong); });
}

QCoro::Task<void> PlayerController::notifyTrackChange(QString path, int subsong) {
  if (filePath_ != path || subsongIdx_ != subsong) co_return;
  QPointer<PlayerController> self(this);
  QString art;
  if (services_.notificationArt) {
    try {
      art = co_await services_.notificationArt();
    } catch (...) {
      art.clear();
    }
  }
  if (!self || filePath_ != path || subsongIdx_ != subsong) co_return;
  if (!services_.invokeHost) co_return;
  // Plain text: the host shows these verbatim and escapes them where markup could apply.
  QVariantMap args{{QStringLiteral("title"), displayTitle()},
                   {QStringLiteral("artist"), artist_},
                   {QStringLiteral("artwork"), art}};
  try {
    services_.invokeHost(QStringLiteral("quaven/notify"), QStringLiteral("track"), args);
  } catch (...) {
    // the notification is optional
  }
}

// ---------------------------------------------------------------- queue view

void PlayerController::setQueue(const QList<QueueEntry>& entries, int index) {
  queue_ = entries;
  queueIndex_ = (index >= 0 && index < entries.size()) ? index : -1;
  notify();
}

void PlayerController::clearQueue() {
  queue_.clear();
  queueIndex_ = -1;
  primed_ = false;  // a primed entry belongs to the queue that is gone
  notify();
}

void PlayerController::updateQueueIdx(int i) {
  if (queueIndex_ == i) return;
  queueIndex_ = i;
  notify();
}

void PlayerController::setQueueNav(std::function<void()> next, std::function<void()> prev) {
  onNext = std::move(next);
  onPrev = std::move(prev);
  notify();
}

void PlayerController::removeFromQueue(const QSet<int>& indices) {
  if (!indices.isEmpty() && onRemove) onRemove(indices);
}

void PlayerController::reorderQueue(int from, int to) {
  if (onReorder) onReorder(from, to);
}

// ---------------------------------------------------------------- track context

void PlayerController::setKnownDuration(double s) {
  knownDuration_ = s > 0 ? std::optional<double>(s) : std::nullopt;
  displayedDuration_ = displayedDurationFor(s);
  duration_ = displayedDuration_.value_or(engine_->durationSeconds());
  engine_->setTrackEndSeconds(producerTrackEndSecs());
  notify();
}

void PlayerController::updateTrackLabel(const QString& artist, const QString& title) {
  bool changedAny = false;
  if (!title.isNull() && title != title_) {
    title_ = title;
    changedAny = true;
  }
  if (!artist.isNull() && artist != artist_) {
    artist_ = artist;
    artistFromFileTag_ = false;
    changedAny = true;
  }
  if (changedAny) notify();
}

void PlayerController::setAlbumContext(const QString& collectionSlug, const QString& forPath,
                                       const QString& platformName, std::optional<int> year) {
  if (!forPath.isNull() && forPath != filePath_) return;
  collectionSlug_ = collectionSlug;
  platformName_ = platformName;
  if (year) year_ = year;
  const QString path = forPath.isNull() ? filePath_ : forPath;
  if (trackIdPath_ == path && trackId_ &&
      (!collectionSlug_.isEmpty() || !platformName_.isEmpty() || year) && services_.setTrackOrigin)
    services_.setTrackOrigin(*trackId_, collectionSlug_, platformName_, year_);
  notify();
}

// ---------------------------------------------------------------- getters

QString PlayerController::displayTitle() const {
  return title_.isEmpty() ? QStringLiteral("Subsong ") + QString::number(subsongIdx_ + 1) : title_;
}

std::optional<QString> PlayerController::queuePositionLabel() const {
  if (queue_.size() <= 1 || queueIndex_ < 0) return std::nullopt;
  return QString::number(queueIndex_ + 1) + QLatin1Char('/') + QString::number(queue_.size());
}

bool PlayerController::isPlayingUnder(const QString& path) const {
  if (!hasFile()) return false;
  if (filePath_ == path) return true;
  const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
  return filePath_.startsWith(prefix);
}

bool PlayerController::notifyTrackDeleted(const QString& path, bool resume, bool asPrefix) {
  return onTrackDeleted ? onTrackDeleted(path, asPrefix, resume) : false;
}

static bool handleDeleted(PlayerController& c, const QString& path, bool asPrefix,
                          const std::function<void()>& tearDown) {
  const bool hit = c.isPlayingUnder(path);
  const bool resume = hit && c.isPlaying();
  if (hit) c.stop();
  const bool handled = c.notifyTrackDeleted(path, resume, asPrefix);
  if (hit && !handled) tearDown();
  return handled;
}

bool PlayerController::handleDeletedTrack(const QString& path) {
  return handleDeleted(*this, path, false, [this] { tearDownPlayerUi(); });
}

bool PlayerController::handleDeletedAlbum(const QString& dir) {
  return handleDeleted(*this, dir, true, [this] { tearDownPlayerUi(); });
}

QList<QueueEntry> applyQueueTitles(const QList<QueueEntry>& entries, const QString& path,
                                   const QHash<int, QString>& titles) {
  QList<QueueEntry> out = entries;
  for (QueueEntry& e : out) {
    if (e.filePath != path) continue;
    const QString t = titles.value(e.subsongIdx.value_or(0));
    if (!t.isEmpty() && t != e.title) e.title = t;
  }
  return out;
}
