#pragma once
// What the Home tab and the pages it opens need of the shell: starting a queue of catalogue
// rows or of local tracks, playing one local file now, adding local tracks to the queue
// (absent: a tap plays at once), appending catalogue rows quietly, and the "See all" page of the user's own top tracks
// (absent: no "See all" card on the local trend rails). The catalogue queue additions and
// single plays go through the context's PlayIntents. GUI thread.
//
// playOnlineSong: one catalogue row of a Home rail played as the user chooses: a whole
// album from its top song, a container as a one-row album, else the song; a song row
// without a download address is completed from its catalogue context first.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "catalogue/playlist_records.h"
#include "catalogue/search_result.h"
#include "persistence/track_record.h"
#include "playback/play_intents.h"
#include "screens/catalogue_routes.h"

class QWidget;

struct HomeActions {
  // The services behind the catalogue pages Home opens and its queue additions.
  const AppContext* context = nullptr;
  PlayIntents* play() const { return context ? context->play : nullptr; }
  std::function<void(QWidget* context, const QList<SearchResult>& rows, std::optional<int> start)>
      startAlbumQueue;
  std::function<void(QWidget* context, const QList<TrackRecord>& tracks,
                     std::optional<int> start)>
      startLocalTrackQueue;
  std::function<void(const TrackRecord& track)> onSingleLocalFileReady;
  std::function<void(const QList<TrackRecord>& tracks, bool atEnd)> addLocalTracks;
  // Catalogue rows appended to the queue without a message (a gather's later parts).
  std::function<void(const QList<SearchResult>& rows)> appendSilently;
  std::function<void(QWidget* context, const QString& title, std::optional<QDateTime> since)>
      localTopTracks;
};

QCoro::Task<void> playOnlineSong(QPointer<QWidget> context, SearchResult row, HomeActions actions);

// A catalogue playlist's page, with the given play actions.
void openCataloguePlaylist(QWidget* context, const Playlist& playlist,
                           const CatalogueActions& actions);
