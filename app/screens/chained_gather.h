#pragma once
// The two gathers behind the "Play all" of lists that hold whole albums.
//
// gatherChartRows (charts): the rows already playable, then the tracks of at most the
// first 20 albums, fetched five at a time in list order while fewer than 2,000 rows are
// gathered; each batch lands in its order, not in the order its answers arrive; an album
// whose fetch fails adds nothing. At most 2,000 rows come back.
//
// FeaturedGather (a featured series): the slots' tracks one slot at a time until 500 are
// gathered; the first slot that gives tracks starts the queue at once, the others are
// appended. Each gather holds a token: starting a new one takes the queue over, and what
// an older one still gathers is dropped instead of reaching the new queue.
//
// Widget-free; GUI thread.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "catalogue/chart_records.h"
#include "catalogue/search_result.h"

inline constexpr int kChartMaxAlbums = 20;
inline constexpr int kChartBatch = 5;
inline constexpr int kChartMaxRows = 2000;
inline constexpr int kFeaturedGatherMaxTracks = 500;

using AlbumFetch = std::function<QCoro::Task<QList<SearchResult>>(int albumIndex)>;

QCoro::Task<QList<SearchResult>> gatherChartRows(QList<SearchResult> playable, int albumCount,
                                                 AlbumFetch fetch);

// The rank cell's text: medals for the podium, else the number.
QString chartRankLabel(qint64 rank);

class FeaturedGather {
public:
  struct Ops {
    // A slot's tracks (an album's, extracted; a playlist's); other kinds none. May throw.
    std::function<QCoro::Task<QList<SearchResult>>(FeaturedSlot slot)> resolve;
    std::function<void(const QList<SearchResult>& rows)> start;
    std::function<void(const QList<SearchResult>& rows)> append;  // absent: the rest is dropped
  };

  // False when no slot gave a track (true also when a newer gather took over). page: the series page; gone before the first start, nothing
  // starts. started runs once the queue started (the page's busy mark goes then).
  static QCoro::Task<bool> run(QPointer<QObject> page, QList<FeaturedSlot> members, Ops ops,
                               std::function<void()> started);
  // The token of the gather that owns the queue now.
  static quint64 currentToken() { return token_; }

private:
  static inline quint64 token_ = 0;
};
