#pragma once
// LibraryActions: what the library screens ask of the rest of the application: opening an
// album or an artist page, playing a file now, starting or extending a queue of local
// tracks or catalogue rows, downloading a catalogue track of the library. The shell fills
// them at start-up; an unset action does nothing. GUI thread.

#include "catalogue/search_result.h"
#include "persistence/library_items.h"
#include "persistence/track_record.h"
#include "ui/album_ref.h"

#include <QJsonObject>
#include <QList>
#include <functional>
#include <optional>

class QWidget;
struct AppContext;

struct LibraryActions {
  // The services behind the play choice (idle player: play at once) and its navigation rows.
  const AppContext* context = nullptr;
  std::function<void(QWidget* from, const AlbumRef& album)> openAlbum;
  std::function<void(QWidget* from, const QString& name, std::optional<QString> artistId,
                     std::optional<QString> collection)>
      openArtist;
  // One file now, at a subsong, with what the library knows of it.
  std::function<void(const TrackRecord& track)> playFileNow;
  std::function<void(const LibraryItem& item)> downloadTrack;
  std::function<void(QList<TrackRecord> tracks, std::optional<int> start)> startLocalQueue;
  std::function<void(QList<TrackRecord> tracks, bool atEnd)> addLocalTracks;
  std::function<void(QList<SearchResult> rows, std::optional<int> start)> startAlbumQueue;
  std::function<void(QList<SearchResult> rows, bool atEnd)> addAlbumRows;
  // The playlists page (it lives in a module of its own); none: the row opens nothing.
  std::function<QWidget*()> playlistsPage;
  // A saved catalogue playlist's track page.
  std::function<QWidget*(const LibraryItem& item)> cataloguePlaylistPage;
};
