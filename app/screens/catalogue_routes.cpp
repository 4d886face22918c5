/*
 * Supplies the shell's play operations as a CatalogueActions value and opens albums by the first
 * route that is filled. Pages pass the value on, and orShell completes a partly filled one.
 */
#include "screens/catalogue_routes.h"

#include "shell/shell_hooks.h"

CatalogueActions CatalogueActions::fromShell() {
  CatalogueActions a;
  // The slot is tested when the action runs, not when it is made, so actions built before the
  // shell fills its slots work afterwards.
  a.songTap = [](QWidget*, const SearchResult& row) {
    if (ShellHooks::playSong) ShellHooks::playSong(row);
  };
  a.playList = [](QWidget*, const QList<SearchResult>& rows, std::optional<int> start) {
    if (ShellHooks::startAlbumQueue) ShellHooks::startAlbumQueue(rows, start);
  };
  a.queueAdd = [](const SearchResult& row, bool atEnd) {
    if (ShellHooks::onQueueAdd) ShellHooks::onQueueAdd(row, atEnd);
  };
  a.albumQueueAdd = [](const QList<SearchResult>& rows, bool atEnd) {
    if (ShellHooks::onAlbumQueueAdd) ShellHooks::onAlbumQueueAdd(rows, atEnd);
  };
  return a;
}

CatalogueActions CatalogueActions::orShell() const {
  const CatalogueActions shell = fromShell();
  CatalogueActions a = *this;
  // fromShell sets all four members, so none is empty in the result, though one may still do
  // nothing.
  if (!a.songTap) a.songTap = shell.songTap;
  if (!a.playList) a.playList = shell.playList;
  if (!a.queueAdd) a.queueAdd = shell.queueAdd;
  if (!a.albumQueueAdd) a.albumQueueAdd = shell.albumQueueAdd;
  return a;
}

bool CatalogueRoutes::openAlbum(QWidget* context, const AlbumPageRef& album,
                                const CatalogueActions& actions) {
  if (album.title.isEmpty()) return false;
  if (albumPage) {
    albumPage(context, album, actions);
    return true;
  }
  if (!ShellHooks::pushAlbumScreen) return false;
  // The shell hook takes plain strings: absent values arrive empty, and actions are not handed
  // over.
  ShellHooks::pushAlbumScreen(album.title, album.albumId.value_or(QString()),
                              album.artworkUrl.value_or(QString()), album.collection,
                              album.platform.value_or(QString()));
  return true;
}
