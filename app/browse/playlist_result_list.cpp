/*
 * Builds the list of playlists and routes what is pressed in a row. A press carries a part id: the
 * library mark toggles the library entry, the row itself opens the playlist's page, and any other
 * part loads the tracks and plays them through a coroutine.
 */
#include "browse/playlist_result_list.h"

#include <QPointer>

#include "browse/browser_widgets.h"
#include "l10n/app_localizations.h"
#include "playback/play_intents.h"
#include "ui/app_context.h"
#include "ui/router.h"

namespace {

QCoro::Task<void> playPlaylist(QPointer<QWidget> page, const AppContext* app,
                               PlaylistTracksLoader tracksOf, QString id) {
  try {
    auto loading = tracksOf(id);
    const QList<SearchResult> tracks = co_await loading;
    // The wait may outlast the screen, so page is tested first: app is only known to live as long
    // as the page does.
    if (page && !tracks.isEmpty() && app->play) app->play->playRows(tracks, std::nullopt);
  } catch (const std::exception&) {
    // A playlist that does not load plays nothing.
  }
}

}  // namespace

PagedListView* makePlaylistResultList(PagedRows<Playlist>* rows, QWidget* page,
                                      const AppContext& app, LibraryToggles* marks,
                                      int libraryPart, PlaylistTracksLoader tracksOf) {
  const bool canPlay = app.play != nullptr;
  return makeResultList<Playlist>(
      rows,
      [canPlay, marks, libraryPart](const Playlist& p) {
        RowFace f = playlistFace(p, canPlay);
        // Takes the same fields as the toggle below, so that the button and the toggle mean the
        // same entry.
        f.buttons.append(marks->button(libraryPart, playlistLibraryFields(p, 20, 4)));
        return f;
      },
      l10n().searchNoPlaylist(),
      [self = QPointer<QWidget>(page), context = &app, marks, libraryPart,
       tracksOf = std::move(tracksOf)](const Playlist& p, int part, const QModelIndex&) {
        if (!self) return;
        if (part == libraryPart) {
          marks->toggle(playlistLibraryFields(p, 20, 4));
          return;
        }
        if (part == ResultRowDelegate::kRowClick) {
          if (Router* router = context->route(Route::CataloguePlaylist))
            router->openCataloguePlaylist(self, p, *context);
          return;
        }
        playPlaylist(self, context, tracksOf, p.id);
      },
      nullptr);
}
