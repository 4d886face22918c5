/*
 * Fills in, after a load, what the controller does not yet know of its track. trackLoaded resets
 * the shown context, takes the primed podium and starts the lookups as coroutines that run on
 * their own; backfillIdentity is started separately and writes to the library as well as to the
 * controller. Since the track or this object can be gone after any co_await, each coroutine takes
 * its arguments by value, holds a QPointer to this object and tests it before using a member
 * again. Results reach listeners through changed(), through the controller, or both.
 */
#include "playback/track_enrichment.h"

#include <QPointer>

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/player_engine.h"
#include "playback/track_library_state.h"

namespace {

struct PrimedPodium {
  QString key;
  std::optional<CompoPodium> podium;
};

PrimedPodium& primed() {
  static PrimedPodium p;
  return p;
}

// Keeps what stands before the first "#": "812#3" gives "812", and an id without "#" comes back
// whole, so subsongs of one song share a podium.
QString podiumKey(const QString& songId) { return songId.section(QLatin1Char('#'), 0, 0); }

}  // namespace

TrackEnrichment::TrackEnrichment(PlayerController& controller, PlayerEngine* engine,
                                 QObject* parent)
    : QObject(parent), controller_(controller), engine_(engine) {}

void TrackEnrichment::primePodium(const QString& songId, std::optional<CompoPodium> podium) {
  primed() = {songId.isEmpty() ? QString() : podiumKey(songId), std::move(podium)};
}

std::optional<CompoPodium> TrackEnrichment::takePrimedPodium(const QString& songId) {
  // The slot is emptied before the ids are compared, so a load of another song uses up the primed
  // podium too and it cannot turn up on a later load.
  PrimedPodium p = std::exchange(primed(), PrimedPodium{});
  if (p.key.isEmpty() || songId.isEmpty() || p.key != podiumKey(songId)) return std::nullopt;
  return p.podium;
}

// The generation tells two loads of the same file apart, which comparing paths could not do.
bool TrackEnrichment::stillCurrent(quint64 generation) const {
  return controller_.loadGeneration() == generation && controller_.hasFile();
}

void TrackEnrichment::trackLoaded() {
  const Track& t = controller_.track();
  // Everything is cleared before the lookups start: a coroutine runs inside this call up to its
  // first suspension, and a later reset could wipe what it had already stored.
  videos_.clear();
  notes_.clear();
  tags_.clear();
  productions_.clear();
  artistFromFileTag_ = false;
  compoPodium_ = takePrimedPodium(t.onlineId);
  const quint64 gen = controller_.loadGeneration();
  if (!t.onlineId.isEmpty()) fetchContext(gen, t.onlineId);
  if (controller_.backendName() == QLatin1String("uade"))
    applyUadeDuration(gen, t.filePath, t.subsongIdx);
  emit changed();
}

QCoro::Task<void> TrackEnrichment::applyUadeDuration(quint64 gen, QString path, int subsong) {
  QPointer<TrackEnrichment> self(this);
  try {
    const auto info = co_await UadeInfoService::instance().forPath(path);
    if (!self || !info) co_return;
    const auto ms = uadeDurationMsFor(*info, subsong);
    // Zero or negative lengths are dropped, so the controller keeps the duration it has. A usable
    // 95500 ms is passed on as 95.5 s.
    if (!ms || *ms <= 0 || !stillCurrent(gen)) co_return;
    controller_.setKnownDuration(*ms / 1000.0);
  } catch (const std::exception& e) {
    logLine(logPlayback(), QStringLiteral("uade duration: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> TrackEnrichment::fetchContext(quint64 gen, QString onlineId) {
  QPointer<TrackEnrichment> self(this);
  try {
    const auto ctx = co_await QuavenDb::getSongContext(onlineId.section(QLatin1Char('#'), 0, 0));
    if (!self || !ctx || !stillCurrent(gen)) co_return;
    // A context with nothing to show ends here without a signal; a podium taken from the primed
    // slot stays.
    if (ctx->videos.isEmpty() && ctx->notes.isEmpty() && ctx->tags.isEmpty() &&
        ctx->productions.isEmpty() && !ctx->song.compoPodium)
      co_return;
    videos_ = ctx->videos;
    notes_ = ctx->notes;
    tags_ = ctx->tags;
    productions_ = ctx->productions;
    // The catalogue's placing replaces the primed one only when it has one.
    if (ctx->song.compoPodium) compoPodium_ = ctx->song.compoPodium;
    emit changed();
  } catch (...) {
  }
}

void TrackEnrichment::fallBackToFileTagArtist(const QString& path) {
  // Callers reach this after an await, so the path is compared again: the engine's tag belongs to
  // the file it has now. An artist already known is never replaced.
  if (!engine_ || controller_.filePath() != path || !controller_.artist().isEmpty()) return;
  const QString tag = engine_->tagArtist();
  if (tag.isEmpty()) return;
  TrackFill fill;
  fill.artist = tag;
  if (controller_.fillTrack(controller_.loadGeneration(), fill)) {
    artistFromFileTag_ = true;
    emit changed();
  }
}

QCoro::Task<void> TrackEnrichment::backfillIdentity(QString path, QString artist, QString album) {
  // A copy, because the controller's track can change during the awaits below.
  const Track t = controller_.track();
  const QString id = t.onlineId;
  if (id.isEmpty() || t.filePath != path) co_return;
  if (!t.albumId.isEmpty() && !t.artworkUrl.isEmpty() && !t.artist.isEmpty()) co_return;
  if (backfilledIds_.contains(id)) {
    fallBackToFileTagArtist(path);
    co_return;
  }
  // Marked before the first await, so a second play during the lookup does not ask again. A failed
  // lookup stays marked too.
  backfilledIds_.insert(id);
  QPointer<TrackEnrichment> self(this);
  const quint64 gen = controller_.loadGeneration();
  try {
    const auto ctx = co_await QuavenDb::getSongContext(id);
    if (!self) co_return;
    if (!ctx) {
      fallBackToFileTagArtist(path);
      co_return;
    }
    const SearchResult& song = ctx->song;
    std::optional<QString> label;
    // The catalogue's label is used only where the artist is empty; otherwise the file tag gets
    // its chance, which does nothing when an artist is present.
    if (controller_.artist().isEmpty() && !song.artistLabel().isEmpty())
      label = song.artistLabel();
    else
      fallBackToFileTagArtist(path);
    const QString songAlbumId = song.albumId.value_or(QString());
    const QString songArtwork = song.artworkUrl.value_or(QString());
    if (songAlbumId.isEmpty() && songArtwork.isEmpty() && !label) co_return;
    LocalDb* db = QuavenDb::library();
    // Unset arguments stand for values the catalogue did not give, so no empty string is handed to
    // the library as an album id or artwork.
    std::optional<QString> albumIdArg, artworkArg;
    if (!songAlbumId.isEmpty()) albumIdArg = songAlbumId;
    if (!songArtwork.isEmpty()) artworkArg = songArtwork;
    // Written by path even if another track plays by now: the row belongs to the file, and only
    // the controller's fill further down needs the track to be current.
    co_await db->backfillTrackIdentity(path, albumIdArg, label, artworkArg);
    if (!self) co_return;
    const QString albumName = !album.isEmpty() ? album : controller_.album();
    if (!albumName.isEmpty() && !songAlbumId.isEmpty()) {
      Track recent;
      recent.album = albumName;
      recent.filePath = path;
      recent.albumId = songAlbumId;
      recent.artist = !artist.isEmpty()
                          ? artist
                          : (!controller_.artist().isEmpty() ? controller_.artist()
                                                             : label.value_or(QString()));
      recent.artworkUrl = !songArtwork.isEmpty() ? songArtwork : controller_.artworkUrl();
      recent.onlineId = id;
      co_await db->upsertRecentAlbum(recent.toRecentAlbum());
      if (!self) co_return;
    }
    if (controller_.filePath() != path) co_return;
    TrackFill fill;
    if (!songAlbumId.isEmpty()) fill.albumId = songAlbumId;
    if (!songArtwork.isEmpty()) fill.artworkUrl = songArtwork;
    if (label) fill.artist = label;
    fill.artistNames = song.artistNames;
    fill.artistIds = song.artistIds;
    // The generation from before the awaits goes along, as the path check alone would also pass
    // for a newer load of the same file.
    controller_.fillTrack(gen, fill);
    controller_.library().refreshRecent();
  } catch (const std::exception&) {
    if (self) fallBackToFileTagArtist(path);
  }
}
