/*
 * Follows each load from its start to its final listened time, joining library writes and account
 * calls that finish in no fixed order. beginLoad comes first and clears the current-track fields;
 * record then starts the background write, maybeReport may send the play, and flush closes the
 * load. The traces, keyed by generation, are the meeting point: a flush, an account answer or an
 * event id that comes early leaves its result there for the others. Code that resumes after a
 * co_await must check again that the recorder is alive and which load is current.
 */
#include "playback/play_recorder.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QPointer>
#include <cmath>

#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "playback/queue_model.h"

PlayRecorder::PlayRecorder(PlayerServices services, QObject* parent)
    : QObject(parent), services_(services) {}

// The map is ordered by generation, so trimming from begin() drops the lowest numbers: with loads
// 1 to 9 present, 1 goes.
void PlayRecorder::beginLoad(quint64 generation) {
  generation_ = generation;
  traces_[generation] = LoadTrace{};
  // Only the newest loads can still receive late results.
  while (traces_.size() > 8) traces_.erase(traces_.begin());
  trackId_.reset();
  trackIdPath_.clear();
  playEventId_.reset();
  reported_ = false;
  originPath_.clear();
  collectionSlug_.clear();
  platformName_.clear();
  year_.reset();
}

void PlayRecorder::record(Track track, QString backend, bool recordAsAlbum,
                          std::optional<QFuture<int>> subsongCount) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  if (auto it = traces_.find(generation_); it != traces_.end()) it->second.startedAt = now;
  persist(generation_, std::move(track), std::move(backend), recordAsAlbum,
          std::move(subsongCount), now);
}

qint64 PlayRecorder::startedAt(quint64 gen) const {
  const auto it = traces_.find(gen);
  return it != traces_.end() && it->second.startedAt > 0 ? it->second.startedAt
                                                         : QDateTime::currentSecsSinceEpoch();
}

// The origin and the track row can arrive in either order. If the row's id is already known for
// this path, the origin is pushed now; otherwise persist pushes it once the id arrives. A call
// without a year keeps the one set earlier for this load.
void PlayRecorder::setOrigin(const QString& path, const QString& collectionSlug,
                             const QString& platformName, std::optional<int> year) {
  originPath_ = path;
  collectionSlug_ = collectionSlug;
  platformName_ = platformName;
  if (year) year_ = year;
  if (trackIdPath_ == path && trackId_ &&
      (!collectionSlug_.isEmpty() || !platformName_.isEmpty() || year))
    pushOrigin(*trackId_);
}

void PlayRecorder::pushOrigin(const QString& trackId) {
  if (services_.library)
    services_.library->setTrackOrigin(trackId, collectionSlug_, platformName_, year_);
}

void PlayRecorder::maybeReport(bool forceEnd, const Track& track, const QString& backend,
                               qint64 listenedMs, double durationS) {
  if (reported_) return;
  if (listenedMs < 10000) return;
  const UserSettings* settings = UserSettings::instance();
  if (!settings || !settings->hasAuthToken()) return;
  const qint64 durMs = durationS > 0 ? qint64(std::llround(durationS * 1000.0)) : 0;
  const qint64 half = durMs / 2;
  // A 40 s track counts at 20 s, a 3 min track at 30 s, and a 12 s one at the 10 s minimum above.
  // An unknown length makes half 0, which leaves only the 30 s rule. forceEnd skips this test but
  // not the minimum.
  if (!forceEnd && listenedMs < 30000 && (half == 0 || listenedMs < half)) return;

  if (!track.onlineId.isEmpty()) {
    // Set before the call goes out, so repeated calls send one report per load and a failed one is
    // not retried.
    reported_ = true;
    QString songId = track.onlineId;
    // An id that already contains # is kept. Otherwise abc at index 0 of 3 subsongs becomes abc#0,
    // while abc with a single subsong stays abc.
    if (!songId.contains(QLatin1Char('#')) &&
        (track.subsongIdx > 0 || track.subsongCount.value_or(0) > 1))
      songId += QLatin1Char('#') + QString::number(track.subsongIdx);
    logLine(logPlayback(), QStringLiteral("[PlayerCtrl] logPlay firing elapsed=") +
                               QString::number(listenedMs) + QStringLiteral("ms songId=") + songId);
    if (auto it = traces_.find(generation_); it != traces_.end()) it->second.logged = true;
    sendLogPlay(generation_, playEventId_, backend, listenedMs, songId, startedAt(generation_));
    return;
  }
  if (track.filePath.isNull()) return;
  reported_ = true;
  if (auto it = traces_.find(generation_); it != traces_.end()) it->second.logged = true;
  PlayReport p;
  p.track = track;
  p.track.durationS = durationS > 0 ? std::optional<double>(durationS) : std::nullopt;
  p.backendName = backend;
  p.listenedMs = listenedMs;
  p.playEventId = playEventId_;
  p.playedAt = startedAt(generation_);
  p.relPath = services_.library ? services_.library->relPathOf(track.filePath) : QString();
  p.trackId = trackId_;
  sendExtPlay(p);
}

QCoro::Task<void> PlayRecorder::sendLogPlay(quint64 gen, std::optional<qint64> eventId,
                                            QString backend, qint64 ms, QString songId,
                                            qint64 startedAt) {
  if (!services_.account) co_return;
  QPointer<PlayRecorder> self(this);
  bool ok = false;
  if (!eventId)
    if (auto it = traces_.find(gen); it != traces_.end()) eventId = it->second.eventId;
  try {
    ok = co_await services_.account->logPlay(backend, ms, songId, eventId, startedAt);
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QStringLiteral("[PlayerCtrl] logPlay failed: ") + QString::fromUtf8(e.what()));
  }
  if (!self || !ok) co_return;
  auto it = traces_.find(gen);
  // The event may have landed during the account call, so the trace is asked again before falling
  // back to the pushed flag.
  if (!eventId && it != traces_.end()) eventId = it->second.eventId;
  if (eventId) {
    if (services_.library) services_.library->markPlayEventPushed(*eventId);
  } else if (it != traces_.end()) {
    it->second.pushed = true;  // applied when the event row lands
  }
}

QCoro::Task<void> PlayRecorder::sendExtPlay(PlayReport play) {
  if (!services_.account) co_return;
  try {
    co_await services_.account->recordExtPlay(play);
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QStringLiteral("[PlayerCtrl] recordExtPlay failed: ") + QString::fromUtf8(e.what()));
  }
}

void PlayRecorder::applyFlush(const LoadTrace& t) {
  if (!t.eventId || !services_.library) return;
  if (t.listenedMs > 0) services_.library->setPlayEventDuration(*t.eventId, t.listenedMs);
  if (!t.logged) services_.library->markPlayEventOffAccount(*t.eventId);
}

// Only the first flush of a load counts. reported_ is copied into the trace because the next
// beginLoad resets it, possibly before this load's row lands.
void PlayRecorder::flush(qint64 listenedMs) {
  auto it = traces_.find(generation_);
  if (it == traces_.end() || it->second.flushed) return;
  LoadTrace& t = it->second;
  t.flushed = true;
  t.listenedMs = listenedMs;
  t.logged = reported_;
  if (t.eventId) {
    applyFlush(t);
    traces_.erase(it);
  }
  // Otherwise the row is still being written: persist applies the flush when it lands.
}

bool PlayRecorder::flushAwaitsItsRow() const {
  for (const auto& [gen, t] : traces_)
    if (t.flushed && !t.eventId) return true;
  return false;
}

QCoro::Task<void> PlayRecorder::persist(quint64 gen, Track track, QString backend,
                                        bool recordAsAlbum,
                                        std::optional<QFuture<int>> subsongCount,
                                        qint64 startedAt) {
  if (!services_.library) co_return;
  LibraryStore& library = *services_.library;
  QPointer<PlayRecorder> self(this);
  try {
    // The probe is awaited before the upsert so that the stored row already has the subsong count,
    // which the recent-album test below also uses.
    if (subsongCount) {
      const int probed = co_await *subsongCount;
      if (!self) co_return;
      if (probed > 1) track.subsongCount = probed;
    }
    const QString id = co_await library.upsertTrack(track);
    if (!self) co_return;
    const bool current = gen == generation_;
    // A slower write of an older load must not relabel the track that plays now.
    if (current) {
      trackId_ = id;
      trackIdPath_ = track.filePath;
    }
    if (!track.onlineId.isEmpty())
      library.pruneMissingDuplicates(track.onlineId, track.subsongIdx, track.filePath);
    if (current && originPath_ == track.filePath &&
        (!collectionSlug_.isEmpty() || !platformName_.isEmpty() || year_))
      pushOrigin(id);

    const qint64 event = co_await library.recordPlay(id, backend, startedAt);
    if (!self) co_return;
    auto it = traces_.find(gen);
    if (it != traces_.end()) {
      // Applies what arrived while the row was being written: an accepted account report first,
      // then the flushed listened time, after which the trace is no longer needed.
      it->second.eventId = event;
      if (it->second.pushed) library.markPlayEventPushed(event);
      it->second.pushed = false;
      if (it->second.flushed) {
        applyFlush(it->second);
        traces_.erase(it);
      }
    }
    if (gen == generation_) playEventId_ = event;

    const int count = track.subsongCount.value_or(0);
    // An album name is required. With an album id that is enough; without one, the play must be
    // recorded as an album, come from the catalogue and have more than one subsong.
    if (!track.album.isEmpty() &&
        (!track.albumId.isEmpty() || (recordAsAlbum && !track.onlineId.isEmpty() && count > 1)))
      library.upsertRecentAlbum(track);
    emit playLanded();
    if (gen == generation_) emit recorded();
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QStringLiteral("LocalDb _persistPlay ERROR: ") + QString::fromUtf8(e.what()));
  }
}
