#pragma once
// What a catalogue page hands on to the pages it opens: the root's context (the services
// behind its defaults and its router) and the play operations it received from its opener:
// play one row, start a queue from a list, add one row or several to the queue. An opener
// may replace any of them (Home plays a tapped song its own way); an absent one is the
// queue's own, through the context's PlayIntents. GUI thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "catalogue/search_records.h"
#include "catalogue/search_result.h"
#include "ui/app_context.h"
#include "ui/router.h"

class QWidget;
class SearchClient;

struct CatalogueActions {
  // The services of the pages opened from here; none in a test of one page alone (its
  // routes are then hidden and its defaults do nothing).
  const AppContext* context = nullptr;
  std::function<void(QWidget* context, const SearchResult& row)> songTap;
  std::function<void(QWidget* context, const QList<SearchResult>& rows, std::optional<int> start)>
      playList;
  std::function<void(const SearchResult& row, bool atEnd)> queueAdd;
  std::function<void(const QList<SearchResult>& rows, bool atEnd)> albumQueueAdd;

  // The queue's own operations, through the context's PlayIntents.
  static CatalogueActions of(const AppContext& context);
  // Each absent member taken from the context's.
  CatalogueActions orDefaults() const;
  // The context's catalogue client: every catalogue page is opened with a context holding one.
  SearchClient* catalogue() const { return context ? context->catalogue : nullptr; }
  // The context's router when it takes the route, else none: the control is hidden.
  Router* route(Route route) const;
  bool can(Route r) const { return route(r) != nullptr; }
  // The album page, when the ref names one and the router takes it.
  bool openAlbum(QWidget* from, const AlbumRef& album) const;
};

// A production row: its video when that is all it has, else its page.
void openProductionRow(QWidget* from, const ProductionSearchRow& row,
                       const CatalogueActions& actions);
