/*
 * Hands a catalogue row to the router the context holds for that kind of page, and opens nothing
 * when there is none.
 */
#include "blocks/catalogue_routes.h"

#include "catalogue/search_records.h"

bool openAlbumPage(QWidget* from, const AlbumRef& album, const AppContext& app) {
  Router* router = app.route(Route::Album);
  if (album.name.isEmpty() || !router) return false;
  router->openAlbum(from, album, app);
  return true;
}

void openProductionRow(QWidget* from, const ProductionSearchRow& row, const AppContext& app) {
  // Without a video route, such a row still goes on to the production page.
  if (row.songCount == 0 && row.hasVideo) {
    if (Router* router = app.route(Route::ProductionVideo)) {
      router->openProductionVideo(from, row);
      return;
    }
  }
  if (Router* router = app.route(Route::Production)) router->openProductionRow(from, row);
}
