#pragma once
// How a playlist's page starts its tracks as the new queue: the playlists page hands its own
// (the context's play intents) to the favourites and playlist pages it opens.

#include "persistence/track_record.h"

#include <QList>
#include <functional>
#include <optional>

class QWidget;

using StartLocalQueue =
    std::function<void(QWidget* context, QList<TrackRecord> tracks, std::optional<int> startIndex)>;
