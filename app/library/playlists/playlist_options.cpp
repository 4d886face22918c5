/*
 * Runs the options menu of one playlist: it collects what the menu depends on, shows the choices,
 * and carries out the chosen one. choicesFor() decides which choices exist and in what order, and
 * show() gives each a row and an action, matched by the same text ids. The steps are coroutines
 * that wait for dialogs, the database and the network, during which the widget they were started
 * from may be destroyed, so they watch it through a QPointer. Account failures in publishing,
 * withdrawing and backing up end in a log line and, if the widget is still there, a short message.
 */
#include "library/playlists/playlist_options.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/playlist_dialogs.h"
#include "blocks/playlist_icons.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "ui/app_snack.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QVBoxLayout>

// The order here is the order of the rows. A playlist without account copy, review or folders gets
// rename, backup, publish, delete. An id added here also needs a row and an action in show(), or
// it would not appear or would do nothing.
QStringList PlaylistOptions::choicesFor(const UserPlaylist& playlist,
                                        const std::optional<Playlist>& review, bool hasFolders) {
  QStringList c{QStringLiteral("rename")};
  if (hasFolders) c << QStringLiteral("move");
  c << QStringLiteral("backup");
  if (playlist.isSynced()) c << QStringLiteral("unlink");
  // Withdraw and publish exclude each other. A rejected review falls to the other branch, so the
  // playlist can be submitted again.
  if (review && (review->isPendingReview() || review->isApproved()))
    c << QStringLiteral("withdraw");
  else
    c << QStringLiteral("publish");
  c << QStringLiteral("delete");
  return c;
}

QCoro::Task<void> PlaylistOptions::show(QWidget* context, PlaylistRemote* remote, Changed onChanged,
                                        UserPlaylist playlist, Known known) {
  const AppLocalizations& t = l10n();
  // Becomes null when the widget is destroyed during a wait. The raw pointer does not, so ctx is
  // tested after a wait before context is used again.
  QPointer<QWidget> ctx(context);
  std::optional<Playlist> review = known.review;
  std::optional<QString> displayName = known.displayName;
  int pending = known.pendingReviews;
  // One request answers both questions, so it is made when either is open. Only the unknown part
  // is taken from the answer; what the caller already knew stays as passed.
  if (!known.reviewKnown || !known.displayNameKnown) {
    auto fetching = PlaylistAccount::fetchPublicState(remote);
    const PlaylistAccount::PublicState state = co_await fetching;
    if (!ctx) co_return;
    if (!known.reviewKnown) {
      review = reviewOf(playlist.serverId, state.states);
      // Counted from the same records as the review, so both describe one moment. publish() later
      // passes the count to publishBlocker().
      pending = pendingReviewCount(state.states);
    }
    if (!known.displayNameKnown) displayName = state.displayName;
  }
  QList<PlaylistFolder> folders;
  // An empty list from the caller counts as known and is not read again; it only removes the move
  // choice.
  if (known.folders) {
    folders = *known.folders;
  } else {
    auto listing = LocalDb::instance()->getAllPlaylistFolders();
    folders = co_await listing;
  }
  if (!ctx) co_return;

  QList<ChoiceRow> rows;
  // In the withdraw row review is read without a test, because choicesFor() offers that choice
  // only when a review is present.
  for (const QString& c : choicesFor(playlist, review, !folders.isEmpty())) {
    if (c == QLatin1String("rename"))
      rows.append({c, t.commonRename(), {}, 0, int(PlaylistIcon::edit)});
    else if (c == QLatin1String("move"))
      rows.append({c, t.playlistMoveToFolder(), {}, 0xE1CB});
    else if (c == QLatin1String("backup"))
      rows.append(
          {c, playlist.isSynced() ? t.playlistBackupUpdate() : t.playlistBackupToAccount(),
           playlist.isSynced() ? t.playlistBackupUpdateSubtitle() : t.playlistBackupSubtitle(), 0,
           int(PlaylistIcon::cloud)});
    else if (c == QLatin1String("unlink"))
      rows.append({c, t.playlistBackupStop(), {}, 0xE168});
    else if (c == QLatin1String("withdraw"))
      rows.append(
          {c, t.playlistUnpublish(),
           review->isApproved() ? t.playlistUnpublishSubtitle() : t.playlistPublishPending(),
           0xE67C});
    else if (c == QLatin1String("publish"))
      rows.append({c, t.playlistPublish(),
                   review && review->isReviewRejected() ? t.playlistPublishRejectedShort()
                                                        : t.playlistPublishSubtitle(),
                   0xE67C});
    else if (c == QLatin1String("delete"))
      rows.append({c, t.commonDelete(), {}, 0, int(PlaylistIcon::remove), true});
  }
  auto asking = askChoice(context, rows);
  const QVariant choice = co_await asking;
  // An invalid answer means that nothing was chosen, and the menu ends without a change.
  if (!ctx || !choice.isValid()) co_return;
  const QString c = choice.toString();
  LocalDb* db = LocalDb::instance();
  if (c == QLatin1String("rename")) {
    auto step = rename(context, remote, playlist, review, onChanged);
    co_await step;
  } else if (c == QLatin1String("move")) {
    auto picking = pickFolder(context, folders, playlist.folderId);
    const std::optional<FolderChoice> picked = co_await picking;
    // An empty result leaves the playlist where it is; the target is a field inside the result,
    // apart from whether a choice was made.
    if (picked) {
      auto moving = db->movePlaylistToFolder(playlist.id, picked->folderId);
      co_await moving;
    }
  } else if (c == QLatin1String("backup")) {
    auto step = backup(context, remote, playlist);
    co_await step;
  } else if (c == QLatin1String("unlink")) {
    auto step = PlaylistAccount::unlink(remote, db, playlist);
    co_await step;
    // Only the message depends on the widget; the unlinking has finished by now either way.
    if (ctx) AppSnack::show(ctx, t.playlistBackupStopped());
  } else if (c == QLatin1String("publish")) {
    auto step = publish(context, remote, playlist, displayName, onChanged, pending);
    co_await step;
  } else if (c == QLatin1String("withdraw")) {
    auto step = withdraw(context, playlist, onChanged);
    co_await step;
  } else if (c == QLatin1String("delete")) {
    auto asked = confirmPlaylistAction(context, t.playlistDeleteTitle(playlist.name),
                                       t.playlistDeleteBody());
    const bool yes = co_await asked;
    if (!yes) co_return;
    auto step = PlaylistAccount::deletePlaylist(remote, db, playlist);
    co_await step;
    // Reached only after the user agreed and the local delete went through; an exception from the
    // delete skips it.
    if (known.onDeleted) known.onDeleted();
  }
}

// Checks for blockers, asks for consent, pushes the playlist to the account, then submits that
// copy for review. The push comes first because the submission needs the account id it answers,
// which a playlist never backed up does not have yet.
QCoro::Task<void> PlaylistOptions::publish(QWidget* context, PlaylistRemote* remote,
                                           UserPlaylist playlist,
                                           std::optional<QString> displayName, Changed onChanged,
                                           int pendingReviews) {
  const AppLocalizations& t = l10n();
  QPointer<QWidget> ctx(context);
  auto reading = LocalDb::instance()->getPlaylistEntryRefs(playlist.id);
  const QList<PlaylistEntry> entries = co_await reading;
  if (!ctx) co_return;
  if (const auto blocker = publishBlocker(entries, displayName, pendingReviews)) {
    // A missing name is asked for first, even if something else blocks as well. The repeated call
    // then reads the entries again and checks everything with the new name, so a remaining blocker
    // is reported on that pass.
    if (!displayName || displayName->isEmpty()) {
      auto naming = showDisplayNameDialog(context);
      const std::optional<DisplayNameResult> named = co_await naming;
      if (!named || !ctx) co_return;
      auto again = publish(context, remote, playlist, named->displayName, onChanged, pendingReviews);
      co_await again;
    } else {
      AppSnack::show(context, publishBlockerText(*blocker));
    }
    co_return;
  }
  auto asked = confirmPlaylistAction(context, t.playlistPublishTitle(), t.playlistPublishBody(),
                                     t.playlistPublishCta());
  const bool yes = co_await asked;
  if (!yes || !ctx) co_return;
  std::optional<QString> refused;
  std::exception_ptr failure;
  try {
    auto pushing = PlaylistAccount::push(remote, playlist, true);
    const std::optional<QString> serverId = co_await pushing;
    // No id, or an empty one, means there is no account copy to submit, so this ends with a
    // message instead of an error.
    if (!serverId || serverId->isEmpty()) {
      if (ctx) AppSnack::show(ctx, t.playlistBackupNoAccount());
      co_return;
    }
    auto submitting = QuavenDb::submitPlaylistForReview(*serverId);
    co_await submitting;
    if (!ctx) co_return;
    AppSnack::show(ctx, t.playlistPublishSubmitted());
    if (onChanged) {
      auto changed = onChanged();
      co_await changed;
    }
    co_return;
  } catch (const QuavenRpcException& e) {
    logLine(logScreens(),
            QStringLiteral("[publish] submit refused: %1 %2").arg(e.code(), e.message()));
    // Only this code gets the refusal text; other service errors get the general failure text.
    // Both are kept in refused and shown once, after the handlers.
    refused =
        e.code() == QLatin1String("23514") ? t.playlistPublishRefused() : t.playlistPublishFailed();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logLine(logScreens(), QStringLiteral("[publish] submit failed: ") + describeError(failure));
    refused = t.playlistPublishFailed();
  }
  // refused is still empty if nothing was thrown, and the successful paths have returned before
  // this.
  if (ctx && refused) AppSnack::show(ctx, *refused);
}

// Needs an account copy, since the request goes by its id; without one it returns without a
// message. The local playlist and its link are left as they are.
QCoro::Task<void> PlaylistOptions::withdraw(QWidget* context, UserPlaylist playlist,
                                            Changed onChanged) {
  if (!playlist.isSynced()) co_return;
  const AppLocalizations& t = l10n();
  QPointer<QWidget> ctx(context);
  std::exception_ptr failure;
  try {
    auto request = QuavenDb::withdrawPlaylist(*playlist.serverId);
    co_await request;
    if (ctx) {
      AppSnack::show(ctx, t.playlistPublishWithdrawn());
      // Lets the caller refresh its review state, which is out of date once the request has
      // succeeded. It is skipped when the widget is gone.
      if (onChanged) {
        auto changed = onChanged();
        co_await changed;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logLine(logScreens(), QStringLiteral("[publish] withdraw failed: ") + describeError(failure));
    if (ctx) AppSnack::show(ctx, t.playlistPublishFailed());
  }
}

// Serves both the first backup and later updates, as the push creates or refreshes the copy. An
// answer without an id is not a failure: it means no account, and has its own message.
QCoro::Task<void> PlaylistOptions::backup(QWidget* context, PlaylistRemote* remote,
                                          UserPlaylist playlist) {
  const AppLocalizations& t = l10n();
  QPointer<QWidget> ctx(context);
  std::exception_ptr failure;
  try {
    auto pushing = PlaylistAccount::push(remote, playlist, false);
    const std::optional<QString> id = co_await pushing;
    if (!ctx) co_return;
    AppSnack::show(ctx, id ? t.playlistBackupDone() : t.playlistBackupNoAccount());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logLine(logScreens(), QStringLiteral("[playlist] backup failed: ") + describeError(failure));
    if (ctx) AppSnack::show(ctx, t.playlistBackupFailed());
  }
}

QCoro::Task<void> PlaylistOptions::rename(QWidget* context, PlaylistRemote* remote,
                                          UserPlaylist playlist,
                                          std::optional<Playlist> review, Changed onChanged) {
  const AppLocalizations& t = l10n();
  QPointer<QWidget> ctx(context);
  // Asks once more before the name prompt, but only while a review is pending or approved; a
  // rejected or absent one goes straight to the prompt.
  if (review && (review->isPendingReview() || review->isApproved())) {
    auto asked = confirmPlaylistAction(context, t.playlistRenamePublishedTitle(),
                                       t.playlistRenamePublishedBody(), t.commonRename());
    const bool yes = co_await asked;
    if (!yes || !ctx) co_return;
  }
  auto prompting = promptName(context, t.playlistRenameTitle(), playlist.name);
  const std::optional<QString> name = co_await prompting;
  // A cancelled prompt and an empty name both leave the old name.
  if (!name || name->isEmpty()) co_return;
  LocalDb* db = LocalDb::instance();
  // Has to finish before the push, because pushIfLinked() reads the playlist from the database
  // again and would otherwise send the old name. If that push fails, the local rename stays and
  // the failure is only logged.
  auto renaming = db->renamePlaylist(playlist.id, *name);
  co_await renaming;
  auto pushing = PlaylistAccount::pushIfLinked(remote, db, playlist.id);
  co_await pushing;
  // Without a review record the callback is not run, so a caller cannot rely on it to notice every
  // rename.
  if (review && onChanged) {
    auto changed = onChanged();
    co_await changed;
  }
}
