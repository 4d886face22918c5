/*
 * Gathers the songs of several entities through a resolver and starts one queue with the result.
 * The three actions differ only in the indices they pass to playEntitiesChained, which works in
 * batches and sends each entity through resolveQuietly so that one failure does not end the run.
 */
#include "blocks/entity_play.h"

#include <QRandomGenerator>
#include <algorithm>
#include <numeric>

#include "platform/app_log.h"

namespace {

// The resolver is taken by value so the coroutine keeps its own copy while suspended. It is called
// inside the try, so a throw before the first await is caught too.
QCoro::Task<QList<SearchResult>> resolveQuietly(EntityResolver resolve, int index) {
  try {
    auto rows = resolve(index);
    co_return co_await rows;
  } catch (const std::exception& e) {
    // A failed entity only drops its songs.
    logLine(logScreens(), QStringLiteral("[play] entity ") + QString::number(index) +
                              QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
  }
  co_return QList<SearchResult>();
}

}  // namespace

QCoro::Task<void> playEntitiesChained(QPointer<QObject> guard, QList<int> order,
                                      EntityResolver resolve, int maxEntities, QueueStart start) {
  // Radio shuffles before this cut, so it draws from the whole list and not just its first
  // maxEntities.
  if (order.size() > maxEntities) order.resize(maxEntities);
  QList<SearchResult> rows;
  for (qsizetype i = 0; i < order.size() && rows.size() < kChainMaxRows; i += kChainBatch) {
    // A QCoro task starts running when it is created, so filling this vector sets the whole batch
    // going before the first await.
    std::vector<QCoro::Task<QList<SearchResult>>> batch;
    for (qsizetype j = i; j < std::min(i + kChainBatch, order.size()); ++j)
      batch.push_back(resolveQuietly(resolve, order[j]));
    // Appended in the batch's order, whatever order they finish in.
    for (auto& task : batch) rows.append(co_await task);
    if (!guard) co_return;
  }
  if (rows.isEmpty() || !guard || !start) co_return;
  // The row limit is tested only between batches: 1,990 rows plus a batch of 50 make 2,040, cut
  // here to 2,000.
  if (rows.size() > kChainMaxRows) rows.resize(kChainMaxRows);
  start(rows);
}

PlayActions entityPlayActions(QPointer<QObject> guard, int count, EntityResolver resolve,
                              int maxEntities, QueueStart start) {
  if (count <= 0) return {};
  QList<int> inOrder(count);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  PlayActions a;
  a.playAll = [=] { playEntitiesChained(guard, inOrder, resolve, maxEntities, start); };
  a.radio = [=] {
    QList<int> shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
    playEntitiesChained(guard, shuffled, resolve, maxEntities, start);
  };
  a.surprise = [=] {
    // bounded gives 0 to count - 1; the early return above keeps count positive.
    const int pick = int(QRandomGenerator::global()->bounded(count));
    playEntitiesChained(guard, {pick}, resolve, maxEntities, start);
  };
  return a;
}
