#pragma once
// How Home plays: it asks first (play now, next or last), then goes through the context's
// PlayIntents. GUI thread.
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
#include "blocks/catalogue_routes.h"

class QWidget;

QCoro::Task<void> playOnlineSong(QPointer<QWidget> context, SearchResult row,
                                 const AppContext* app);

// Home's way of playing on the pages it opens: a tapped song is asked about first
// (playOnlineSong over the root's context); everything else is the root's queue's own.
class AskingPlay : public PlayVariant {
public:
  // The root's context has a play and outlives the variant.
  explicit AskingPlay(const AppContext& root) : PlayVariant(*root.play), root_(root) {}
  void tapRow(QWidget* from, const SearchResult& row) override {
    playOnlineSong(from, row, &root_);
  }

private:
  const AppContext& root_;
};

// A catalogue playlist's page, with the given context.
void openCataloguePlaylist(QWidget* context, const Playlist& playlist, const AppContext& app);
