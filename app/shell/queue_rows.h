#pragma once
// The rows the queue controller takes, made from what screens hold: local track records
// and catalogue rows. Plain functions.

#include <QJsonObject>
#include <QList>
#include <vector>

#include "catalogue/search_result.h"
#include "persistence/track_record.h"
#include "playback/queue_controller.h"

inline std::vector<LocalTrack> localTracksOf(const QList<TrackRecord>& rows) {
  std::vector<LocalTrack> out;
  out.reserve(size_t(rows.size()));
  for (const TrackRecord& r : rows) out.push_back({r.id, r.toPersistMap()});
  return out;
}

inline QList<QJsonObject> queueRowsOf(const QList<SearchResult>& rows) {
  QList<QJsonObject> out;
  out.reserve(rows.size());
  for (const SearchResult& r : rows) out.append(r.toJson());
  return out;
}
