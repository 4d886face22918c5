#pragma once
// Play all, Radio and Surprise over a list of entities (artists, groups, albums, playlists,
// productions): each entity is resolved into catalogue rows, five at a time in parallel
// and in list order, until 2,000 rows are gathered; the queue is then started once with
// them. Entities are addressed by their index in the caller's list (the resolver holds the
// list). Widget-free; GUI thread. A guard object that has gone (the page closed) stops it.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <functional>

#include "catalogue/search_result.h"

using EntityResolver = std::function<QCoro::Task<QList<SearchResult>>(int index)>;
using QueueStart = std::function<void(const QList<SearchResult>& rows)>;

inline constexpr int kChainBatch = 5;
inline constexpr int kChainMaxRows = 2000;

// Resolves the entities at `order` (at most maxEntities of them) and starts one queue.
QCoro::Task<void> playEntitiesChained(QPointer<QObject> guard, QList<int> order,
                                      EntityResolver resolve, int maxEntities, QueueStart start);

struct PlayActions {
  std::function<void()> playAll;  // absent: no button
  std::function<void()> radio;
  std::function<void()> surprise;
};

// The three actions over `count` entities; all absent for an empty list.
PlayActions entityPlayActions(QPointer<QObject> guard, int count, EntityResolver resolve,
                              int maxEntities, QueueStart start);
