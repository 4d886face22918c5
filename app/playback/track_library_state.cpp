#include "playback/track_library_state.h"

#include <QPointer>

#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/queue_model.h"

TrackLibraryState::TrackLibraryState(const PlayerController& player, PlayerServices services,
                                     QObject* parent)
    : QObject(parent), player_(player), services_(services) {}

std::optional<QString> TrackLibraryState::libraryRefId() const {
  const QString base = !player_.onlineId().isEmpty() ? player_.onlineId() : player_.filePath();
  if (base.isEmpty()) return std::nullopt;
  const QString ref = base + QStringLiteral("?subsong=") + QString::number(player_.subsongIdx());
  return services_.library ? services_.library->libraryRefRewrite(ref) : ref;
}

void TrackLibraryState::trackChanged() {
  // Another track's flag must not show on this one while its own is being read.
  isFavourite_ = false;
}

QCoro::Task<void> TrackLibraryState::refreshFavourite() {
  if (favouriteWriting_) {
    // Between the toggle's writes the library holds half of the change: read it after.
    favouriteRefreshDue_ = true;
    co_return;
  }
  const std::optional<QString> ref = libraryRefId();
  // An entry shown without a load still has the id of the track played before it.
  const std::optional<QString> trackId =
      player_.trackIdPath() == player_.filePath() ? player_.trackId() : std::nullopt;
  const quint64 query = ++favouriteQuery_;
  QPointer<TrackLibraryState> self(this);
  std::optional<bool> fav;
  try {
    if (ref && services_.library) fav = co_await services_.library->libraryItemFavourite(*ref);
    if (!self) co_return;
    if (!fav && trackId && services_.library)
      fav = co_await services_.library->trackIsFavourite(*trackId);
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
  emit changed();
}

QCoro::Task<void> TrackLibraryState::toggleFavorite(QString guardedRefId) {
  if (!player_.trackId()) co_return;
  const QString trackId = *player_.trackId();
  const bool value = !isFavourite_;
  const std::optional<QString> ref =
      !guardedRefId.isEmpty() ? std::optional<QString>(guardedRefId) : libraryRefId();
  // What the library and the account are told is taken now: the track may change during
  // the writes.
  const Track track = player_.track();
  QString refPath = ref.value_or(QString());
  if (const int q = refPath.indexOf(QStringLiteral("?subsong=")); q >= 0) refPath.truncate(q);
  // The library's rule: a catalogue id never holds a path separator.
  const bool refIsPath = refPath.contains(QLatin1Char('/')) ||
                         refPath.startsWith(QLatin1String("{sandbox}")) ||
                         refPath.contains(QLatin1String(":\\"));
  const QString catalogueId = !refPath.isEmpty() && !refIsPath ? refPath : track.onlineId;
  LocalFavouriteChange local;
  local.track = track;
  local.track.filePath = !refPath.isEmpty() && refIsPath ? refPath : track.filePath;
  local.track.durationS =
      player_.duration() > 0 ? std::optional<double>(player_.duration()) : std::nullopt;
  local.relPath = services_.library && !local.track.filePath.isEmpty()
                      ? services_.library->relPathOf(local.track.filePath)
                      : QString();
  local.favourite = value;

  isFavourite_ = value;
  // Invalidates a read still under way: it may have started before this write.
  ++favouriteQuery_;
  favouriteWriting_ = true;
  emit changed();
  QPointer<TrackLibraryState> self(this);
  auto endWrite = [this] {
    favouriteWriting_ = false;
    if (favouriteRefreshDue_) {
      favouriteRefreshDue_ = false;
      refreshFavourite();
    }
  };
  try {
    if (services_.library) {
      co_await services_.library->setFavorite(trackId, value);
      if (ref) {
        if (value)
          co_await services_.library->addFavouriteToLibrary(*ref, track);
        else
          co_await services_.library->setLibraryTrackFavorite(*ref, false);
      }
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

QCoro::Task<void> TrackLibraryState::recordFavouriteForAccount(QString catalogueId,
                                                               LocalFavouriteChange local) {
  if (!services_.account) co_return;
  try {
    if (!catalogueId.isEmpty())
      co_await services_.account->recordLibraryChange(catalogueId, QStringLiteral("song"),
                                                      local.favourite, local.track.subsongIdx);
    else if (!lastPathComponent(local.track.filePath).isEmpty())
      co_await services_.account->recordLocalLibraryChange(local);
  } catch (const std::exception& e) {
    logLine(logPlayback(), QStringLiteral("[PlayerCtrl] favourite sync record failed: ") +
                               QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> TrackLibraryState::loadHistory() {
  historyListening_ = true;
  co_await refreshRecent();
}

QCoro::Task<void> TrackLibraryState::refreshRecent() {
  if (!services_.library) co_return;
  const quint64 query = ++recentQuery_;
  QPointer<TrackLibraryState> self(this);
  try {
    QList<RecentEntry> entries = co_await services_.library->recentEntries();
    // Reads finish in order on the database thread, but never let an older list win.
    if (!self || query != recentQuery_) co_return;
    recent_ = std::move(entries);
    emit changed();
  } catch (const std::exception& e) {
    logLine(logPlayback(), QStringLiteral("loadHistory error: ") + QString::fromUtf8(e.what()));
  }
}

void TrackLibraryState::onLibraryChanged() {
  if (player_.hasFile()) refreshFavourite();
  if (historyListening_) refreshRecent();
}
