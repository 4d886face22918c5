#pragma once
// The option sheets of catalogue rows and albums.
//
// The track sheet shows what the catalogue knows of a song (collection, format, year,
// rating, the productions it is used in, its tags) and offers play now, library, album,
// artists, video, own production, notes, add to playlist, play next or last and deleting its
// download (only a file the application downloaded). The album sheet offers favourite, add
// to playlist, play next or last, downloading again and deleting the album's files (only the
// album's own folder in the online library). Both rise from the bottom of the window and
// close themselves before they navigate or start a long action. GUI thread.

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

#include "catalogue/search_result.h"
#include "blocks/catalogue_routes.h"

class QWidget;

struct TrackOptionsActions {
  // The services behind play now, the queue, tag groups and the playlist sheet (none: those
  // rows are left out).
  const AppContext* context = nullptr;
  std::function<void(const AlbumRef& album)> openAlbum;
  std::function<void(const QString& name, const QString& collection,
                     std::optional<QString> artistId)>
      openArtist;
  std::function<void(const QString& tag, const QString& category)> openTag;
  // Absent: the context's queue.
  std::function<void(const SearchResult& row, bool atEnd)> queueAdd;
};

// The sheet over the context's window; its content alone, for tests, by trackOptionsContent.
void showTrackOptions(QWidget* context, const SearchResult& row, TrackOptionsActions actions = {});
QWidget* trackOptionsContent(const SearchResult& row, TrackOptionsActions actions);

struct AlbumOptionsRequest {
  const AppContext* context = nullptr;
  QString album;
  std::optional<QString> albumId, artist, artworkUrl, collection, platform;
  // The album's rows, as the page holds them.
  std::function<QCoro::Task<QList<SearchResult>>()> loadTracks;
  // Absent: the context's queue.
  std::function<void(const QList<SearchResult>& rows, bool atEnd)> onPlayNext, onPlayLast;
  std::function<void()> onRedownload;  // absent: no re-download entry
  std::function<void()> onDeleted;     // after the album's files were deleted
};

void showAlbumOptions(QWidget* context, AlbumOptionsRequest request);
QWidget* albumOptionsContent(AlbumOptionsRequest request);
