#pragma once
// The local tracks the queue controller takes, made from the library's track records.

#include <QList>
#include <vector>

#include "persistence/track_record.h"
#include "playback/queue_controller.h"

inline std::vector<LocalTrack> localTracksOf(const QList<TrackRecord>& rows) {
  std::vector<LocalTrack> out;
  out.reserve(size_t(rows.size()));
  for (const TrackRecord& r : rows) out.push_back({r.id, r.toPersistMap()});
  return out;
}
