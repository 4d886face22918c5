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

#include <optional>

#include "catalogue/search_result.h"
#include "blocks/catalogue_routes.h"

class QWidget;

// Where the track sheet opens. Over the page of the song's own album or container it offers
// no way to that page, leaves the song's tags unlinked and does not keep its artists to the
// song's collection.
enum class TrackSheetOver { Rows, OwnPage };

// The sheet over the context's window; its content alone, for tests, by trackOptionsContent.
// app: the queue, the routes and the playlist sheet (none: those rows are left out); it
// outlives the sheet.
void showTrackOptions(QWidget* context, const SearchResult& row, const AppContext* app = nullptr,
                      TrackSheetOver over = TrackSheetOver::Rows);
QWidget* trackOptionsContent(QWidget* context, const SearchResult& row, const AppContext* app,
                             TrackSheetOver over = TrackSheetOver::Rows);

// What the album sheet needs of the page it opens over, beside the album's plain data.
class AlbumOptionsHost {
public:
  virtual ~AlbumOptionsHost() = default;
  // Whether the album can be fetched again (false: no re-download entry).
  virtual bool canRedownload() const = 0;
  virtual void redownload() = 0;
  // After the album's files were deleted.
  virtual void albumFilesDeleted() = 0;
};

struct AlbumOptionsRequest {
  QString album;
  std::optional<QString> albumId, artist, artworkUrl, collection, platform;
  // The album's rows, as the page holds them.
  QList<SearchResult> tracks;
};

// host belongs to context (the page the sheet opens over) and is called only while it lives;
// app: the queue and the playlist sheet (none: no such rows).
void showAlbumOptions(QWidget* context, AlbumOptionsHost& host, AlbumOptionsRequest request,
                      const AppContext* app);
QWidget* albumOptionsContent(QWidget* context, AlbumOptionsHost& host, AlbumOptionsRequest request,
                             const AppContext* app);
