/*
 * Pages through the songs of one catalogue slice and plays them. start() and chooseChip() both
 * reload the rows and probe the album count, and filters() builds the scope-plus-chip filter that
 * page fetches and random play share. When a page leaves nothing visible, afterPage() decides
 * whether to ask for another. A coroutine that touches members after a co_await checks a QPointer
 * first, since the browser can be destroyed while its request is out.
 */
#include "browse/song_browser.h"

#include <QTimer>
#include <chrono>

#include "blocks/view_modes.h"
#include "platform/app_log.h"

qint64 randomSeedMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

QCoro::Task<BrowserPage<SearchResult>> fetchSongs(SearchClient* client, CatalogueFilters f,
                                                  QString query, qint64 offset) {
  f.offset = offset;
  f.sortBy = QStringLiteral("title");
  QList<SearchResult> rows;
  if (query.isEmpty()) {
    auto request = client->browse(SongBrowser::kPageSize, f);
    rows = co_await request;
  } else {
    f.fuzzy = true;
    auto request = client->search(query, SongBrowser::kPageSize, f);
    rows = co_await request;
  }
  // Read before the rows are moved into the page, which leaves the list unusable.
  const qint64 total = firstRowTotal(rows);
  co_return BrowserPage<SearchResult>{std::move(rows), total};
}

}  // namespace

SongBrowser::SongBrowser(SearchClient* client, SongScope scope, QObject* parent)
    : PagedBrowser(
          new SongResultsModel,
          [this](QString query, qint64 offset) {
            // Handed to the base before client_ and scope_ are initialised, so it must read them
            // only when called; each fetch then uses the chip chosen at that moment.
            return fetchSongs(client_, filters(), std::move(query), offset);
          },
          belowTotal(), parent),
      client_(client),
      scope_(std::move(scope)) {
  model()->setParent(this);
  setDebounceMs(kDebounceMs);
}

void SongBrowser::start() {
  reload();
  probeAlbums();
}

QStringList SongBrowser::effectiveTags() const {
  QStringList tags = scope_.tags;
  if (chip_) tags << *chip_;
  return tags;
}

const QStringList& SongBrowser::chipValues() const { return chipAxisFor(scope_.collection); }

void SongBrowser::chooseChip(std::optional<QString> value) {
  if (value == chip_) return;
  chip_ = std::move(value);
  // Zeroed here because a probe that fails or is not sent leaves the count untouched.
  albumCount_ = 0;
  reload();
  probeAlbums();
}

CatalogueFilters SongBrowser::filters() const {
  CatalogueFilters f;
  f.collection = scope_.collection;
  f.formatFilter = scope_.formatFilter;
  f.tags = effectiveTags();
  f.tagCategories = scope_.tagCategories;
  return f;
}

void SongBrowser::clearRows() {
  // A new set of rows gets the full allowance of hidden pages again.
  hiddenPages_ = 0;
  stopped_ = false;
  model()->resetForQuery(query());
}

bool SongBrowser::skippingHidden() const {
  // Rows loaded but none visible, with more to come. Once the last page is in or the bound is hit
  // this turns false, so an empty list is then final.
  return model()->itemCount() == 0 && loaded() > 0 && !stopped_ && (hasMore() || loadingMore());
}

void SongBrowser::afterPage() {
  if (model()->itemCount() > 0 || loaded() == 0 || !hasMore() || loadingMore()) return;
  // Every row so far is hidden: look further by itself, up to the bound.
  if (hiddenPages_ >= kMaxHiddenPages) {
    stopped_ = true;
    logLine(logScreens(), QStringLiteral("[browse] %1 pages without a visible song; paging stopped")
                              .arg(hiddenPages_));
    emit changed();
    return;
  }
  ++hiddenPages_;
  // Asked for from the event loop, after the handling of this page has returned. A reload in
  // between changes the generation and the request is dropped.
  QTimer::singleShot(0, this, [this, generation = generation()] {
    if (current(generation)) loadMore();
  });
}

QCoro::Task<void> SongBrowser::probeAlbums() {
  const QStringList tags = effectiveTags();
  if (tags.isEmpty()) co_return;
  QPointer<BrowserPaging> self(this);
  // A later probe takes a higher number, so when answers arrive out of order the older one is
  // ignored.
  const quint64 generation = ++probeGeneration_;
  CatalogueFilters f;
  f.tags = tags;
  f.tagCategories = scope_.tagCategories;
  f.collection = scope_.collection;
  f.sortBy = QStringLiteral("name");
  f.sortDir = QStringLiteral("asc");
  try {
    auto request = client_->searchAlbums(QString(), 1, f);
    const QList<ArtistAlbum> rows = co_await request;
    if (!self || generation != probeGeneration_) co_return;
    // One row is enough, as it carries the total of the whole match. A row without a total holds
    // -1, which becomes 0.
    albumCount_ = rows.isEmpty() ? 0 : std::max<qint64>(0, rows.first().totalCount);
    emit changed();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[browse] album probe failed: ") + browserErrorText(e));
  }
}

PlayActions SongBrowser::playActions() {
  QPointer<SongBrowser> self(this);
  PlayActions a;
  a.playAll = [self] {
    if (self) self->playAll();
  };
  a.radio = [self] {
    if (self) self->playRandom(50);
  };
  a.surprise = [self] {
    if (self) self->playRandom(1);
  };
  return a;
}

QCoro::Task<void> SongBrowser::playAll() {
  // Covers the loaded rows that are visible, not the whole slice; rows hidden under the query are
  // left out.
  const QList<SearchResult> visible = model()->visibleRows();
  if (visible.isEmpty()) co_return;
  QPointer<BrowserPaging> self(this);
  try {
    auto resolving = client_->resolveMatchedTracks(visible);
    const QList<SearchResult> tracks = co_await resolving;
    if (self && start_ && !tracks.isEmpty()) start_(tracks);
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[browse] play all failed: ") + browserErrorText(e));
  }
}

QCoro::Task<void> SongBrowser::playRandom(int limit) {
  QPointer<BrowserPaging> self(this);
  // The title query is not part of these filters, so a random play draws from the whole scope and
  // chip even while the list is filtered.
  CatalogueFilters f = filters();
  f.sortBy = QStringLiteral("random");
  f.seed = randomSeedMicros();
  try {
    auto request = client_->browse(limit, f);
    const QList<SearchResult> rows = co_await request;
    if (self && start_ && !rows.isEmpty()) start_(rows);
  } catch (const std::exception& e) {
    // A random play that fails changes nothing.
    logLine(logScreens(), QStringLiteral("[browse] random play failed: ") + browserErrorText(e));
  }
}
