#include "blocks/catalogue_routes.h"

#include "playback/play_intents.h"

namespace {
PlayIntents::Placement placement(bool atEnd) {
  return atEnd ? PlayIntents::Placement::End : PlayIntents::Placement::Next;
}
}  // namespace

CatalogueActions CatalogueActions::of(const AppContext& context) {
  CatalogueActions a;
  a.context = &context;
  PlayIntents* play = context.play;
  if (!play) return a;
  a.songTap = [play](QWidget*, const SearchResult& row) { play->playRow(row); };
  a.playList = [play](QWidget*, const QList<SearchResult>& rows, std::optional<int> start) {
    play->playRows(rows, start);
  };
  a.queueAdd = [play](const SearchResult& row, bool atEnd) {
    play->enqueue(row, placement(atEnd));
  };
  a.albumQueueAdd = [play](const QList<SearchResult>& rows, bool atEnd) {
    play->enqueueRows(rows, placement(atEnd));
  };
  return a;
}

CatalogueActions CatalogueActions::orDefaults() const {
  if (!context) return *this;
  const CatalogueActions own = of(*context);
  CatalogueActions a = *this;
  if (!a.songTap) a.songTap = own.songTap;
  if (!a.playList) a.playList = own.playList;
  if (!a.queueAdd) a.queueAdd = own.queueAdd;
  if (!a.albumQueueAdd) a.albumQueueAdd = own.albumQueueAdd;
  return a;
}

Router* CatalogueActions::route(Route r) const { return context ? context->route(r) : nullptr; }

bool CatalogueActions::openAlbum(QWidget* from, const AlbumRef& album) const {
  Router* router = route(Route::Album);
  if (album.name.isEmpty() || !router) return false;
  router->openAlbum(from, album, *this);
  return true;
}

void openProductionRow(QWidget* from, const ProductionSearchRow& row,
                       const CatalogueActions& actions) {
  if (row.songCount == 0 && row.hasVideo) {
    if (Router* router = actions.route(Route::ProductionVideo)) {
      router->openProductionVideo(from, row);
      return;
    }
  }
  if (Router* router = actions.route(Route::Production)) router->openProductionRow(from, row);
}
