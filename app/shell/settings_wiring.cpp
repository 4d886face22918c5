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
#include "persistence/local_db.h"
#include "shell/app_shell.h"
#include "sync/library_purge.h"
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

ShellDataCleanups::ShellDataCleanups(const AppContext& ctx)
    : player_(ctx.player), queue_(ctx.queue), sync_(ctx.sync) {}

void ShellDataCleanups::historyCleared() {
  if (player_) player_->loadHistory();
}

void ShellDataCleanups::databaseReset() {
  // The queue empties and the player stops; the history reloads; a full run refills at once
  // what the account holds (not waited for): a kick would wait for a quiet minute after the
  // last run.
  if (queue_) queue_->clearQueue();
  if (player_) player_->loadHistory();
  if (sync_) sync_->syncNow();
}

QCoro::Task<void> ShellDataCleanups::onlineLibraryDeleting() { return letGoOfDownloads(queue_); }

QCoro::Task<int> ShellDataCleanups::purgeMissing(datareset::StageFn onStage) {
  // The synchroniser's, with its sync stage; without one, the library's own.
  if (sync_) return sync_->purgeMissingLocalLibraryEntries(std::move(onStage));
  return librarypurge::purgeMissingLocalLibraryEntries(*LocalDb::instance(), std::move(onStage));
}

QWidget* makeSettingsTab(AppShell* shell, const AppContext& ctx, DataCleanupHost& cleanups) {
  SettingsContext context;
  context.app = &ctx;
  context.cleanups = &cleanups;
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
