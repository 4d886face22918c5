/*
 * Fills the route slots of CatalogueRoutes with functions that build a browser screen and push it
 * on the navigator found from the caller's widget. Code that opens a page thus needs only the
 * slot, not the screen's class.
 */
#include "browse/browser_routes.h"

#include "browse/browse_results_screen.h"
#include "browse/collection_albums_screen.h"
#include "browse/facet_values_screen.h"
#include "browse/playlist_tracks_screen.h"
#include "l10n/app_localizations.h"
#include "library/local_library_screen.h"
#include "persistence/local_db.h"
#include "ui/navigator.h"

namespace {
void push(QWidget* context, QWidget* page) {
  // The page is built before a navigator is known and has no parent yet, so without one it must be
  // deleted here or it would leak.
  if (Navigator* nav = Navigator::of(context))
    nav->push(page);
  else
    delete page;
}
}  // namespace

void installBrowserRoutes(LocalFileHost* localFiles) {
  // A slot that is already set is kept, here and below: a route installed earlier wins, and a
  // second call changes nothing.
  if (!CatalogueRoutes::facetValues)
    CatalogueRoutes::facetValues = [](QWidget* context, const QString& title,
                                      std::optional<QString> category,
                                      const CatalogueActions& actions) {
      push(context, new FacetValuesScreen(title, std::move(category), std::nullopt, actions));
    };
  if (!CatalogueRoutes::allAlbums)
    CatalogueRoutes::allAlbums = [](QWidget* context, const CatalogueActions& actions) {
      push(context, new CollectionAlbumsScreen(l10n().statsAlbumsLabel(), AlbumScope{}, false,
                                               actions));
    };
  if (!CatalogueRoutes::tagResults)
    CatalogueRoutes::tagResults = [](QWidget* context, const QString& tag,
                                     std::optional<QString> category,
                                     const CatalogueActions& actions) {
      SongScope scope;
      scope.tags = {tag};
      // Without a category the list stays empty and the tag alone sets the scope.
      if (category) scope.tagCategories = {*category};
      push(context, new BrowseResultsScreen(tag, scope, actions));
    };
  if (!CatalogueRoutes::playlistPage)
    CatalogueRoutes::playlistPage = [](QWidget* context, const Playlist& playlist,
                                       const CatalogueActions& actions) {
      push(context, new PlaylistTracksScreen(playlist, actions));
    };
  if (!CatalogueRoutes::localImports)
    CatalogueRoutes::localImports = [localFiles](QWidget* context) {
      // The route holds the plain pointer from installation, so localFiles must outlive it.
      LocalLibraryScreen::Options o;
      o.localFiles = localFiles;
      push(context, new LocalLibraryScreen(o, LocalDb::instance()));
    };
}
