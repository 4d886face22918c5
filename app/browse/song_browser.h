#pragma once
// SongBrowser: what the song browser of one slice of the catalogue knows (a collection, tags
// of given categories, a file format, or a mix): its songs in title order, 50 a page,
// filtered by a title query on the server (search with a query, browse without), the chip
// axis of its collection, the number of albums that carry the same tags, and its Play all,
// Radio and Surprise.
//
// Under a query the rows matched only through an album are hidden. When a whole page hides
// every row, the next page is asked for by itself, at most kMaxHiddenPages pages in a row;
// then the paging stops and hiddenPagingStopped() says so, instead of paging through the
// whole catalogue. Widget-free; GUI thread; owned by its screen.

#include <QStringList>
#include <functional>
#include <optional>

#include "browse/browser_paging.h"
#include "blocks/result_models.h"
#include "blocks/search_client.h"
#include "blocks/entity_play.h"

struct SongScope {
  std::optional<QString> collection;
  std::optional<QString> formatFilter;
  QStringList tags;
  QStringList tagCategories;
};

// The decimal seed of a random catalogue order: the time since the epoch in microseconds.
qint64 randomSeedMicros();

class SongBrowser : public PagedBrowser<SearchResult, SongResultsModel> {
public:
  static constexpr int kPageSize = 50;
  static constexpr int kDebounceMs = 400;

  SongBrowser(SearchClient* client, SongScope scope, QObject* parent = nullptr);

  // The first page and the album probe.
  void start();
  const SongScope& scope() const { return scope_; }
  // The scope's tags, then the chosen chip value.
  QStringList effectiveTags() const;

  // The chip axis of the collection (empty: none) and the value chosen (none: all).
  const QStringList& chipValues() const;
  const std::optional<QString>& chipValue() const { return chip_; }
  void chooseChip(std::optional<QString> value);

  // Albums that carry the effective tags (0 while not known).
  qint64 albumCount() const { return albumCount_; }

  // No row shows, rows were loaded and the next page is being asked for by itself.
  bool skippingHidden() const;
  // The bound was reached with nothing to show: the paging stopped.
  bool hiddenPagingStopped() const { return stopped_; }
  int hiddenPagesSkipped() const { return hiddenPages_; }

  // Where the play actions go (the screen's list play, else the shell's).
  void setQueueStart(QueueStart start) { start_ = std::move(start); }
  PlayActions playActions();
  QCoro::Task<void> playAll();
  QCoro::Task<void> playRandom(int limit);

protected:
  void clearRows() override;
  void afterPage() override;

private:
  CatalogueFilters filters() const;
  QCoro::Task<void> probeAlbums();

  SearchClient* client_;
  SongScope scope_;
  std::optional<QString> chip_;
  qint64 albumCount_ = 0;
  quint64 probeGeneration_ = 0;
  int hiddenPages_ = 0;
  bool stopped_ = false;
  QueueStart start_;
};
