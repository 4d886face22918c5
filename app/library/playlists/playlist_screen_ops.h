#pragma once
// The shell's queue operations that the playlist screens receive from the library screen
// and hand on unchanged to the pages they open. An operation left empty does nothing.

#include "catalogue/search_result.h"
#include "persistence/track_record.h"

#include <QList>
#include <functional>
#include <optional>

class QWidget;

using StartLocalQueue =
    std::function<void(QWidget* context, QList<TrackRecord> tracks, std::optional<int> startIndex)>;

struct PlaylistScreenOps {
  std::function<void(const QString& path)> onLocalFileReady;
  std::function<void(QWidget* context, const SearchResult& row)> onPlayOnline;
  std::function<void(const QList<SearchResult>& rows, std::optional<int> startIndex)>
      onStartAlbumQueue;
  StartLocalQueue onStartLocalQueue;
};
