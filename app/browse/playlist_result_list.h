#pragma once
// The playlists tab of a result page (the search, a group's page): each row with its
// library mark, a click opening the playlist's page and its play button playing the
// playlist's tracks. GUI thread.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

#include "blocks/result_lists.h"

class LibraryToggles;
class QWidget;
struct AppContext;

using PlaylistTracksLoader = std::function<QCoro::Task<QList<SearchResult>>(QString playlistId)>;

// page: the screen the list sits in, whose context app outlives it; libraryPart: the part id
// of the rows' library marks; tracksOf: where the tracks to play come from.
PagedListView* makePlaylistResultList(PagedRows<Playlist>* rows, QWidget* page,
                                      const AppContext& app, LibraryToggles* marks,
                                      int libraryPart, PlaylistTracksLoader tracksOf);
