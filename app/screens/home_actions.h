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

// A catalogue playlist's page, with the given play actions.
void openCataloguePlaylist(QWidget* context, const Playlist& playlist,
                           const CatalogueActions& actions);
