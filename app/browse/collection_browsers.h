#pragma once
// The browsers of one collection's artists (optionally of one country) and of its groups,
// each 100 a page and filtered on the server, and what their rows play: an artist's songs,
// a group's songs, a format's songs and a country's songs (the songs of its first five
// artists). Widget-free; GUI thread; owned by their screens.

#include <optional>

#include "browse/browser_paging.h"
#include "blocks/search_client.h"
#include "blocks/entity_play.h"

// Name order without a query, relevance with one.
void sortByNameOrRelevance(CatalogueFilters& f, const QString& query);

class ArtistBrowser : public PagedBrowser<ArtistResult> {
public:
  static constexpr int kPageSize = 100;
  static constexpr int kDebounceMs = 400;

  ArtistBrowser(SearchClient* client, QString slug, std::optional<QString> country,
                QObject* parent = nullptr);
  // The artist's real name (when it differs from the name) and country, joined with " · ".
  static QString subtitleOf(const ArtistResult& artist);
  PlayActions playActions(QueueStart start);

private:
  SearchClient* client_;
  QString slug_;
};

class GroupBrowser : public PagedBrowser<CollectionGroupRow> {
public:
  static constexpr int kPageSize = 100;
  static constexpr int kDebounceMs = 300;

  GroupBrowser(SearchClient* client, QString slug, QObject* parent = nullptr);
  PlayActions playActions(QueueStart start);

private:
  SearchClient* client_;
  QString slug_;
};

// The formats whose extension contains the filter (trimmed, any case); all for none.
QList<QPair<QString, qint64>> filterFormats(const QList<QPair<QString, qint64>>& formats,
                                            const QString& filter);
// The avatar text of a format: its extension upper-cased, cut to four characters.
QString formatAbbreviation(const QString& extension);

PlayActions formatPlayActions(QObject* guard, SearchClient* client, QString slug,
                              QList<QPair<QString, qint64>> formats, QueueStart start);
// Five artists of the country at most, each asked for 50 songs at the same time; a failed
// request gives none.
QCoro::Task<QList<SearchResult>> countryTracks(SearchClient* client, QString slug,
                                               QString country);
PlayActions countryPlayActions(QObject* guard, SearchClient* client, QString slug,
                               QList<QPair<QString, qint64>> countries, QueueStart start);
