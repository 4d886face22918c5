#pragma once
// How to play an item: at once when the player is idle, otherwise the user chooses in a
// small sheet between "Play now", "Play next" and "Add to end of queue" (plus the caller's
// own open action and shortcuts to the subsong list and the album, which the sheet carries
// out itself and then answers none). The caller carries the choice out. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <optional>

#include "catalogue/search_result.h"
#include "persistence/track_record.h"
#include "playback/play_intents.h"
#include "ui/app_context.h"

class QWidget;

enum class PlayChoice { Now, Next, End, Open };

// Where a queued choice goes (Next for anything but End).
inline PlayIntents::Placement placementOf(PlayChoice choice) {
  return choice == PlayChoice::End ? PlayIntents::Placement::End : PlayIntents::Placement::Next;
}

struct PlayChoiceRequest {
  QString title;
  QString subtitle;
  std::optional<SearchResult> result;
  std::optional<TrackRecord> track;
  std::optional<QString> openLabel;
};

// The sheet's content for a request (tests look at its rows); its navigation rows (subsongs,
// the album) go through app's router and are left out without it.
QWidget* buildPlayChoiceSheet(const PlayChoiceRequest& request, const AppContext* app = nullptr);

// Whether a request is put to the user: not while app's player is idle.
bool playChoiceAsks(const AppContext* app);
// Now without asking while app's player is idle.
QCoro::Task<std::optional<PlayChoice>> showPlayChoiceSheet(QPointer<QWidget> context,
                                                           PlayChoiceRequest request,
                                                           const AppContext* app);
