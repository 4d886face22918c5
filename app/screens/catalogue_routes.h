#pragma once
// What a catalogue page hands on to the pages it opens, and where those pages come from.
//
// CatalogueActions are the play operations a page receives from its opener and passes on
// unchanged: play one row, start a queue from a list, add one row or several to the queue.
// An absent one falls back to the shell's ShellHooks slot where a Part says so.
//
// CatalogueRoutes are the pages of other screens that catalogue rows open (an album, a
// playlist, a competition, the track options, the catalogue browsers): process-wide slots,
// empty until the code that builds the page fills them at start-up. An empty slot makes
// the row or card that would open it do nothing (and the screens hide what cannot act).
// GUI thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "catalogue/search_result.h"
#include "ui/router.h"

class QWidget;
struct Playlist;
struct ProductionSearchRow;

struct CatalogueActions {
  std::function<void(QWidget* context, const SearchResult& row)> songTap;
  std::function<void(QWidget* context, const QList<SearchResult>& rows, std::optional<int> start)>
      playList;
  std::function<void(const SearchResult& row, bool atEnd)> queueAdd;
  std::function<void(const QList<SearchResult>& rows, bool atEnd)> albumQueueAdd;

  // The shell's operations, from its ShellHooks slots (each empty while the shell is).
  static CatalogueActions fromShell();
  // Each absent member taken from the shell's.
  CatalogueActions orShell() const;
};

struct CatalogueRoutes {
  static inline std::function<void(QWidget* context, const AlbumPageRef& album,
                                   const CatalogueActions& actions)>
      albumPage;
  static inline std::function<void(QWidget* context, const Playlist& playlist,
                                   const CatalogueActions& actions)>
      playlistPage;
  static inline std::function<void(QWidget* context, qint64 competitionId, const QString& name)>
      competitionPage;
  static inline std::function<void(QWidget* context, const ProductionSearchRow& row)>
      productionPage;
  static inline std::function<void(QWidget* context, const ProductionSearchRow& row)>
      productionVideo;
  static inline std::function<void(QWidget* context, const SearchResult& row)> trackOptions;
  // Browse landing cards: the collection list, a tag category's values, the albums, charts,
  // productions and the local imports.
  static inline std::function<void(QWidget* context, const QString& title,
                                   std::optional<QString> category,
                                   const CatalogueActions& actions)>
      facetValues;
  static inline std::function<void(QWidget* context, const CatalogueActions& actions)> allAlbums;
  static inline std::function<void(QWidget* context, const CatalogueActions& actions)> charts;
  static inline std::function<void(QWidget* context, const CatalogueActions& actions)> productions;
  static inline std::function<void(QWidget* context)> localImports;
  // A song tile's tag search: the browse results of one tag.
  static inline std::function<void(QWidget* context, const QString& tag,
                                   std::optional<QString> category,
                                   const CatalogueActions& actions)>
      tagResults;

  // The album page through albumPage, else through the shell's album hook.
  static bool openAlbum(QWidget* context, const AlbumPageRef& album,
                        const CatalogueActions& actions);
};
