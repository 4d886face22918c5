// QueueController's radio mode: seeds, one resolved row at a time, and the refill.
#include "playback/queue_controller.h"

#include <QCoro/QCoroTimer>

#include "playback/player_controller.h"
#include "playback/player_messages.h"

// ---------------------------------------------------------------- radio

void QueueController::exitRadio() {
  if (radioSeeds_.isEmpty()) return;
  radioSeeds_.clear();
  refreshNavigation();
}

// Each attempt draws a random seed and then a random track from it, both with replacement, so
// repeats are possible. A seed that fails to load or comes back empty costs one of the five
// attempts, and nullopt means that none gave a row.
QCoro::Task<std::optional<SearchResult>> QueueController::radioResolveOne() {
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!catalogue) co_return std::nullopt;
  QPointer<QueueController> self(this);
  for (int attempt = 0; attempt < 5 && !radioSeeds_.isEmpty(); ++attempt) {
    std::uniform_int_distribution<qsizetype> pickSeed(0, radioSeeds_.size() - 1);
    // The seed is copied because radioSeeds_ can be cleared or replaced while the catalogue call
    // is suspended.
    const RadioSeed seed = radioSeeds_[pickSeed(radioRandom_)];
    QList<SearchResult> tracks;
    try {
      if (seed.kind == QLatin1String("album")) {
        tracks = co_await catalogue->albumTracks(seed.id);
        // The QPointer turns null if the controller is destroyed during a co_await, so it is
        // tested before members are used again.
        if (!self) co_return std::nullopt;
        tracks = co_await catalogue->ensureAlbumExtracted(tracks);
      } else if (seed.kind == QLatin1String("playlist")) {
        tracks = co_await catalogue->playlistTracks(seed.id);
      }
    } catch (...) {
      tracks.clear();
    }
    if (!self) co_return std::nullopt;
    if (tracks.isEmpty()) continue;
    std::uniform_int_distribution<qsizetype> pickTrack(0, tracks.size() - 1);
    co_return tracks[pickTrack(radioRandom_)];
  }
  co_return std::nullopt;
}

QCoro::Task<void> QueueController::startFeaturedRadio(QList<RadioSeed> seeds) {
  if (seeds.isEmpty()) co_return;
  // Only albums and playlists hold songs to draw from: the other members would only spend the
  // draws, and a series of those alone has nothing to play.
  seeds.removeIf([](const RadioSeed& s) {
    return s.kind != QLatin1String("album") && s.kind != QLatin1String("playlist");
  });
  if (seeds.isEmpty()) {
    showMessage(playermsg::kRadioUnavailable, {}, 3);
    co_return;
  }
  QPointer<QueueController> self(this);
  // radioResolveOne() draws from this member, so it has to be set before the first draw.
  radioSeeds_ = seeds;
  radioBusy_ = false;
  const std::optional<SearchResult> first = co_await radioResolveOne();
  // Seeds that are empty after the wait mean radio was left meanwhile, so the row is dropped and
  // the queue stays untouched.
  if (!self || radioSeeds_.isEmpty()) co_return;
  if (!first) {
    radioSeeds_.clear();
    showMessage(playermsg::kAlbumLoadFailed, {}, 3);
    co_return;
  }
  queue_.replace({queue_.makeOnline(*first)}, 0);
  prefetchFailed_.clear();
  prefetchDone_.clear();
  downloadFailures_ = 0;
  loadFailures_ = 0;
  publishQueue();
  refreshNavigation();
  co_await playAt(0);
}

QCoro::Task<void> QueueController::radioRefill() {
  if (radioBusy_) co_return;
  radioBusy_ = true;
  QPointer<QueueController> self(this);
  // Tops up until three entries follow the current one: with 6 entries and index 4, one follows,
  // so two rows are added. Both conditions are read again on each pass because they can change
  // during the wait.
  while (radioOn() && queue_.size() - 1 - queue_.index() < 3) {
    const std::optional<SearchResult> row = co_await radioResolveOne();
    if (!self) co_return;
    if (!row || !radioOn()) break;
    // Taken after the wait, so queue changes made while the row was resolving are kept.
    std::vector<QueueItemPtr> all = queue_.items();
    all.push_back(queue_.makeOnline(*row));
    int index = queue_.index();
    // At most eight entries stay before the current one: index 10 drops two from the front and
    // becomes 8, still the same item.
    while (index > 8) {
      all.erase(all.begin());
      --index;
    }
    queue_.replace(std::move(all), index);
    publishQueue();
    refreshNavigation();
  }
  radioBusy_ = false;
}

QCoro::Task<void> QueueController::radioNext() {
  QPointer<QueueController> self(this);
  const int from = queue_.index();
  if (radioBusy_) {
    // A refill is resolving the next entry: wait for it.
    while (self && radioBusy_) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  } else {
    co_await radioRefill();
  }
  // A different index means playback already moved during the wait, and advancing again would skip
  // an entry.
  if (!self || queue_.index() != from) co_return;
  if (queue_.contains(from + 1)) playAt(from + 1);
}
