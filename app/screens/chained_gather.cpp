/*
 * Collects track rows album by album or slot by slot through callbacks, and logs a failed fetch
 * instead of letting it end the gather. The chart gather returns one finished list, while the
 * featured gather feeds the queue as it goes and checks a shared token after each wait.
 */
#include "screens/chained_gather.h"

#include <algorithm>
#include <vector>

#include "platform/app_log.h"

namespace {

// Started at once (tasks run until their first wait); a failure is an album without rows.
QCoro::Task<QList<SearchResult>> fetchQuietly(AlbumFetch fetch, int index) {
  // Covers both the call and the wait, so a fetch that throws at once and one that fails later
  // both end as an empty list.
  try {
    auto rows = fetch(index);
    co_return co_await rows;
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[charts] album ") + QString::number(index) +
                              QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
  }
  co_return QList<SearchResult>();
}

}  // namespace

QCoro::Task<QList<SearchResult>> gatherChartRows(QList<SearchResult> queue, int albumCount,
                                                 AlbumFetch fetch) {
  const int albums = std::min(albumCount, kChartMaxAlbums);
  // Twelve albums run as 0-4, 5-9 and 10-11. The row limit is tested between batches only, so a
  // batch can overshoot it and the list is cut afterwards.
  for (int i = 0; i < albums && queue.size() < kChartMaxRows; i += kChartBatch) {
    std::vector<QCoro::Task<QList<SearchResult>>> batch;
    for (int j = i; j < std::min(i + kChartBatch, albums); ++j)
      batch.push_back(fetchQuietly(fetch, j));
    // The whole batch is already under way; waiting in list order fixes the row order.
    for (auto& rows : batch) queue.append(co_await rows);
  }
  if (queue.size() > kChartMaxRows) queue.resize(kChartMaxRows);
  co_return queue;
}

QString chartRankLabel(qint64 rank) {
  switch (rank) {
    case 1:
      return QStringLiteral("\U0001F947");
    case 2:
      return QStringLiteral("\U0001F948");
    case 3:
      return QStringLiteral("\U0001F949");
    default:
      return QString::number(rank);
  }
}

QCoro::Task<bool> FeaturedGather::run(QPointer<QObject> page, QList<FeaturedSlot> members, Ops ops,
                                      std::function<void()> started) {
  const quint64 mine = ++token_;
  qint64 total = 0;
  bool begun = false;
  for (const FeaturedSlot& slot : members) {
    // Tested before each slot, so the last one may pass the limit: 490 rows plus a slot of 30
    // gives 520.
    if (total >= kFeaturedGatherMaxTracks) break;
    QList<SearchResult> rows;
    try {
      auto resolving = ops.resolve(slot);
      rows = co_await resolving;
    } catch (const std::exception& e) {
      logLine(logScreens(), QStringLiteral("[featured] ") + slot.id +
                                QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
    // A newer gather took the queue over: nothing more of this one may reach it.
    if (token_ != mine) co_return true;
    if (rows.isEmpty()) continue;
    total += rows.size();
    if (!begun) {
      // The page matters only until the queue starts; later slots are appended even if it has
      // closed.
      if (!page) co_return false;
      ops.start(rows);
      begun = true;
      if (started) started();
    } else if (ops.append) {
      ops.append(rows);
    }
  }
  co_return begun;
}
