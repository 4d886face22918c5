#include "shell/settings_wiring.h"

#include <QPointer>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "player/mini_window.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "settings/about_screen.h"
#include "settings/settings_screen.h"
#include "shell/app_shell.h"
#include "sync/sync_service.h"
#include "ui/app_context.h"
#include "ui/router.h"

namespace {

// The player lets go of everything below the downloads folder before it is deleted.
QCoro::Task<void> letGoOfDownloads(QPointer<QueueController> queue) {
  if (!queue) co_return;
  QString folder;
  try {
    folder = QuavenDb::onlineLibraryDir();
  } catch (const std::exception&) {
    co_return;  // no documents folder: nothing is downloaded
  }
  QCoro::Task<bool> dropped = queue->handleDeletedAlbum(folder);
  co_await std::move(dropped);
}

// The settings, storage and about pages keep their last rows above the bottom chrome.
void followShellInset(AppShell* shell) {
  SettingsInset::instance().setBottom(shell->tabBottomInset());
  QObject::connect(shell, &AppShell::insetChanged, &SettingsInset::instance(),
                   &SettingsInset::setBottom, Qt::UniqueConnection);
}

}  // namespace

QWidget* makeSettingsTab(AppShell* shell, const AppContext& ctx) {
  QPointer<PlayerController> c(ctx.player);
  QPointer<QueueController> q(ctx.queue);
  SettingsContext context;
  context.router = ctx.router;
  context.files = ctx.files;
  context.localFiles = ctx.localFiles;
  SyncService* sync = ctx.sync;
  // The removal of missing entries is the synchroniser's, with its sync stage.
  if (sync)
    context.purgeMissing = [sync](datareset::StageFn onStage) {
      return sync->purgeMissingLocalLibraryEntries(std::move(onStage));
    };
  context.onHistoryCleared = [c] {
    if (c) c->loadHistory();
  };
  context.onDatabaseReset = [c, q, sync] {
    // The queue empties and the player stops; the history reloads; a full run refills at
    // once what the account holds (not waited for): a kick would wait for a quiet minute
    // after the last run.
    if (q) q->clearQueue();
    if (c) c->loadHistory();
    if (sync) sync->syncNow();
  };
  context.onOnlineLibraryDeleting = [q]() { return letGoOfDownloads(q); };
  followShellInset(shell);
  // The tabs are named in the language of the moment the tab is built.
  context.alwaysOnTop = MiniWindow::instance().available();
  const AppLocalizations& t = l10n();
  for (const ShellTab& tab : ShellTab::all())
    context.launchTabs.append({QLatin1String(tab.id), tab.label(t), tab.icon});
  return new SettingsScreen(std::move(context));
}

QWidget* makeAboutTab(AppShell* shell, const AppContext& ctx) {
  followShellInset(shell);
  return new AboutScreen(ctx.router);
}
