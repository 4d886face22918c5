/*
 * Asks how a row should be played, then starts or queues it in a single coroutine. Each wait may
 * outlast the page that asked, so the context is held weakly and tested again afterwards. The
 * AppContext is a plain pointer and must outlive the whole run.
 */
#include <QList>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "screens/home_actions.h"
#include "blocks/play_choice_sheet.h"
#include "sync/local_open.h"
#include "ui/app_snack.h"

namespace {

// Queues the rows (next, or at the end) when asked to and the shell can, else starts them.
void startOrQueue(const QList<SearchResult>& rows, PlayChoice choice, PlayIntents* play) {
  if (!play) return;
  if (choice != PlayChoice::Now)
    play->enqueueRows(rows, placementOf(choice));
  else
    play->playRows(rows, std::nullopt);
}

}  // namespace

QCoro::Task<void> playOnlineSong(QPointer<QWidget> context, SearchResult row,
                                 const AppContext* app) {
  PlayIntents* play = app ? app->play : nullptr;
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : context.data();
  PlayChoiceRequest request;
  request.title = row.displayTitle();
  request.subtitle = row.artistLabel();
  request.result = row;
  auto asking = showPlayChoiceSheet(context, request, app);
  const std::optional<PlayChoice> choice = co_await asking;
  // A sheet closed without a choice, or a page that has gone meanwhile, ends the run with nothing
  // played.
  if (!choice || !context) co_return;

  if (row.isAlbum) {
    if (!row.albumId) co_return;
    // A failed load is logged and shown as a message; the exception does not leave the coroutine.
    try {
      auto loading = QuavenDb::albumTracks(*row.albumId, 500, 0, QStringLiteral("position"));
      const QList<SearchResult> tracks = co_await loading;
      const QList<SearchResult> rows = rotateToDefaultSubsong(
          tracks, std::optional<int>(int(QuavenDb::topEntryIndex(tracks, row))));
      if (!rows.isEmpty() && context) startOrQueue(rows, *choice, play);
    } catch (const std::exception& e) {
      logLine(logScreens(), QStringLiteral("[home] album failed: ") + QString::fromUtf8(e.what()));
      AppSnack::showOn(messenger, l10n().homeAlbumLoadFailed());
    }
    co_return;
  }

  if (!row.downloadUrl) {
    auto fetching = QuavenDb::getSongContext(row.songId);
    const std::optional<SongContext> context2 = co_await fetching;
    if (!context2) {
      AppSnack::showOn(messenger, l10n().homeSongLoadFailed());
      co_return;
    }
    SearchResult full = context2->song;
    // The fetched song replaces the row, so the chosen subsong is carried over: all three top-song
    // fields when the row has a top subsong, else a nonzero index. Index 0 leaves the fetched song
    // as it is.
    if (row.topSubsongIndex) {
      SearchResult::Changes c;
      c.subsongIdx = row.subsongIdx;
      c.topSongId = row.topSongId;
      c.topSubsongIndex = row.topSubsongIndex;
      full = full.copyWith(c);
    } else if (row.subsongIdx != 0) {
      full = full.withSubsong(row.subsongIdx);
    }
    row = full;
    if (!context) co_return;
  }

  // Tested on the completed row, so a row that had no download address is judged by its fetched
  // data.
  if (QuavenDb::isContainerRow(row)) {
    startOrQueue({row}, *choice, play);
    co_return;
  }
  if (!play) co_return;
  if (*choice != PlayChoice::Now)
    play->enqueue(row, placementOf(*choice));
  else
    play->downloadAndPlay(row);
}

void openCataloguePlaylist(QWidget* context, const Playlist& playlist, const AppContext& app) {
  // Does nothing without a context or without a router for this route.
  if (Router* router = context ? app.route(Route::CataloguePlaylist) : nullptr)
    router->openCataloguePlaylist(context, playlist, app);
}
