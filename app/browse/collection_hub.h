#pragma once
// CollectionHub: what the landing page of one collection knows: its overview (counts,
// countries, formats), its five most popular tracks (completed from their song context when
// they come without an address) and its most popular artists, asked for at once and
// independently; which browsing cards it offers, in which order; and its Radio and
// Surprise.
//
// An overview whose request fails (no connection, a time-out) ends the wait with the
// failure's text; retry() asks again. An overview the service answers without success is
// no failure: there is none, and the page offers the cards that need none.
// Widget-free; GUI thread; owned by its screen.

#include <QObject>
#include <functional>
#include <optional>

#include "blocks/search_client.h"

class CollectionHub : public QObject {
  Q_OBJECT
public:
  enum class Card { Folders, Albums, Artists, Groups, Countries, Formats, AllSongs };

  CollectionHub(SearchClient* client, QString slug, QObject* parent = nullptr);

  void start();
  // The overview again, after a failure.
  void retry();

  const QString& slug() const { return slug_; }
  bool loading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<CollectionOverview>& overview() const { return overview_; }
  const QList<SearchResult>& topTracks() const { return topTracks_; }
  const QList<PopularArtist>& topArtists() const { return topArtists_; }

  QList<Card> cards() const;
  // The first six formats' extensions, upper-cased, joined with " · ".
  QString formatsLine() const;

  QCoro::Task<void> surprise(std::function<void(const SearchResult&)> play);
  QCoro::Task<void> radio(std::function<void(const QList<SearchResult>&)> play);

signals:
  void changed();

private:
  QCoro::Task<void> loadOverview();
  QCoro::Task<void> loadTopTracks();
  QCoro::Task<void> loadTopArtists();

  SearchClient* client_;
  QString slug_;
  bool loading_ = true;
  std::optional<QString> error_;
  std::optional<CollectionOverview> overview_;
  quint64 overviewGeneration_ = 0;
  QList<SearchResult> topTracks_;
  QList<PopularArtist> topArtists_;
};
