/*
 * Fetches a collection's facts through the catalogue client and keeps them for a page to read. The
 * three loads are coroutines started without being awaited; each holds a QPointer to the hub and
 * checks it after a wait, before touching members, as the hub can be deleted meanwhile. What they
 * store is announced by changed(), while surprise() and radio() store nothing and hand rows to a
 * callback.
 */
#include "browse/collection_hub.h"

#include <QDateTime>
#include <QPointer>

#include "blocks/catalogue_texts.h"
#include "browse/browser_paging.h"
#include "browse/song_browser.h"
#include "platform/app_log.h"

namespace {

// A popular row completed from its song context when it has no address; kept as it is when
// there is no context or the request fails.
QCoro::Task<SearchResult> completed(SearchClient* client, SearchResult row) {
  // An address that is present but empty counts as missing, hence both tests.
  if (row.downloadUrl && !row.downloadUrl->isEmpty()) co_return row;
  try {
    auto request = client->getSongContext(row.songId);
    const std::optional<SongContext> context = co_await request;
    if (!context) co_return row;
    // A row for subsong 3 becomes the context's song set to subsong 3; with 0 that song is
    // returned as it came.
    co_return row.subsongIdx != 0 ? context->song.withSubsong(row.subsongIdx) : context->song;
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[hub] song context failed: ") + browserErrorText(e));
  }
  co_return row;
}

}  // namespace

CollectionHub::CollectionHub(SearchClient* client, QString slug, QObject* parent)
    : QObject(parent), client_(client), slug_(std::move(slug)) {}

// The loads overlap: each runs to its first wait, then the next begins. changed() is already
// emitted inside this call, so a listener must be ready before it.
void CollectionHub::start() {
  loadOverview();
  loadTopTracks();
  loadTopArtists();
}

// Dropped while a request runs, and also before start(), since loading_ begins as true. The
// popular lists are not asked for again.
void CollectionHub::retry() {
  if (loading_) return;
  loadOverview();
}

QCoro::Task<void> CollectionHub::loadOverview() {
  QPointer<CollectionHub> self(this);
  // Numbers the request: if a second began while the first waits, the counter would be 2 and the
  // answer carrying 1 would be ignored, leaving loading_ to the newer one.
  const quint64 generation = ++overviewGeneration_;
  loading_ = true;
  error_.reset();
  emit changed();
  try {
    auto request = client_->getCollectionOverview(slug_);
    const std::optional<CollectionOverview> overview = co_await request;
    if (!self || generation != overviewGeneration_) co_return;
    overview_ = overview;
  } catch (const std::exception& e) {
    if (!self || generation != overviewGeneration_) co_return;
    error_ = catalogueFailureText(e, QStringLiteral("hub overview"));
  }
  loading_ = false;
  emit changed();
}

QCoro::Task<void> CollectionHub::loadTopTracks() {
  QPointer<CollectionHub> self(this);
  try {
    auto request = client_->mostPopularSongs(5, QStringLiteral("all"), slug_);
    const QList<SearchResult> rows = co_await request;
    if (!self) co_return;
    std::vector<QCoro::Task<SearchResult>> pending;
    // Albums are skipped, so fewer than five tracks can remain. QCoro tasks start when called, so
    // the context requests overlap; awaiting them in list order below keeps the order of the
    // answer.
    for (const SearchResult& r : rows)
      if (!r.isAlbum) pending.push_back(completed(client_, r));
    QList<SearchResult> tracks;
    for (auto& task : pending) tracks.append(co_await task);
    if (!self) co_return;
    topTracks_ = tracks;
    emit changed();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[hub] top tracks failed: ") + browserErrorText(e));
  }
}

QCoro::Task<void> CollectionHub::loadTopArtists() {
  QPointer<CollectionHub> self(this);
  try {
    auto request = client_->mostPopularArtists(slug_);
    const QList<PopularArtist> artists = co_await request;
    if (!self) co_return;
    topArtists_ = artists;
    emit changed();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[hub] top artists failed: ") + browserErrorText(e));
  }
}

// Albums lead Artists where the collection is album-grained and follow Groups elsewhere. With a
// folder tree, no album grain, 12 albums, 5 artists, no groups or countries and one format, the
// result is Folders, Artists, Albums, AllSongs. Without an overview just Folders, if there is a
// tree, and AllSongs remain.
QList<CollectionHub::Card> CollectionHub::cards() const {
  QList<Card> out;
  const bool albumGrain = QuavenDb::collectionIsAlbumGrain(slug_);
  const CollectionOverview* o = overview_ ? &*overview_ : nullptr;
  const bool albums = o && o->albumCount > 0;
  if (QuavenDb::collectionHasFolderTree(slug_)) out << Card::Folders;
  if (albums && albumGrain) out << Card::Albums;
  if (o && o->artistCount > 0) out << Card::Artists;
  if (o && o->groupCount > 0) out << Card::Groups;
  if (albums && !albumGrain) out << Card::Albums;
  if (o && !o->countries.isEmpty()) out << Card::Countries;
  if (o && o->formats.size() > 1) out << Card::Formats;
  out << Card::AllSongs;
  return out;
}

QString CollectionHub::formatsLine() const {
  if (!overview_) return {};
  QStringList exts;
  for (const auto& f : overview_->formats.mid(0, 6)) exts << f.first.toUpper();
  return exts.join(QStringLiteral(" · "));
}

QCoro::Task<void> CollectionHub::surprise(std::function<void(const SearchResult&)> play) {
  QPointer<CollectionHub> self(this);
  CatalogueFilters f;
  f.collection = slug_;
  f.sortBy = QStringLiteral("random");
  f.seed = randomSeedMicros();
  try {
    auto request = client_->browse(1, f);
    const QList<SearchResult> rows = co_await request;
    if (self && play && !rows.isEmpty()) play(rows.first());
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[hub] surprise failed: ") + browserErrorText(e));
  }
}

QCoro::Task<void> CollectionHub::radio(std::function<void(const QList<SearchResult>&)> play) {
  QPointer<CollectionHub> self(this);
  CatalogueFilters f;
  f.collection = slug_;
  f.sortBy = QStringLiteral("random");
  // The hub's radio alone seeds with milliseconds.
  f.seed = QDateTime::currentMSecsSinceEpoch();
  try {
    auto request = client_->browse(50, f);
    const QList<SearchResult> rows = co_await request;
    if (self && play && !rows.isEmpty()) play(rows);
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[hub] radio failed: ") + browserErrorText(e));
  }
}
