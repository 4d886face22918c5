#include "shell/settings_wiring.h"

#include <QPointer>

#include "catalogue/quaven_db.h"
#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "player/mini_window.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "screens/home_sections_order_screen.h"
#include "settings/about_screen.h"
#include "settings/settings_screen.h"
#include "shell/engine_settings_wiring.h"
#include "sync/sync_service.h"
#include "ui/app_context.h"
#include "ui/router.h"
#include "visualizers/preset_screen.h"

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

}  // namespace

void wireSettingsScreens(AppShell::Services& services, const AppContext& ctx,
                         const QString& dataDir) {
  Router* router = ctx.router;
  wireEngineSettings(dataDir, &QuavenAudio::instance());
  SettingsHooks::alwaysOnTopAvailable = [] { return MiniWindow::instance().available(); };
  SettingsHooks::openLocalPaths = [router](const QStringList& paths) {
    router->openLocalPaths(paths);
  };
  SettingsHooks::openHomeSectionsOrder = [](QWidget* from) { openHomeSectionsOrder(from); };
  SettingsHooks::openPresetScreen = [](QWidget* from, int tab) {
    AppShell::pushPage(from, QStringLiteral("presets"), [tab] { return new PresetScreen(tab); });
  };
  SettingsHooks::showReleaseNotes = [router](QWidget* context) {
    router->showReleaseNotes(context);
  };
  SettingsHooks::replayOnboarding = [router](QWidget* context) {
    router->replayOnboarding(context);
  };

  QPointer<PlayerController> c(ctx.player);
  QPointer<QueueController> q(ctx.queue);
  SyncService* sync = ctx.sync;
  services.tabRoots[ShellTab::Settings] = [c, q, sync](AppShell* shell) -> QWidget* {
    // The settings, storage and about pages keep their last rows above the bottom chrome.
    SettingsInset::instance().setBottom(shell->tabBottomInset());
    QObject::connect(shell, &AppShell::insetChanged, &SettingsInset::instance(),
                     &SettingsInset::setBottom, Qt::UniqueConnection);
    SettingsCallbacks callbacks;
    callbacks.onHistoryCleared = [c] {
      if (c) c->loadHistory();
    };
    callbacks.onDatabaseReset = [c, q, sync] {
      // The queue empties and the player stops; the history reloads; a full run refills at
      // once what the account holds (not waited for): a kick would wait for a quiet minute
      // after the last run.
      if (q) q->clearQueue();
      if (c) c->loadHistory();
      if (sync) sync->syncNow();
    };
    callbacks.onOnlineLibraryDeleting = [q]() { return letGoOfDownloads(q); };
    const AppLocalizations& t = l10n();
    for (const ShellTab& tab : ShellTab::all())
      callbacks.launchTabs.append({QLatin1String(tab.id), tab.label(t), tab.icon});
    return new SettingsScreen(std::move(callbacks));
  };
  services.tabRoots[ShellTab::About] = [](AppShell* shell) -> QWidget* {
    SettingsInset::instance().setBottom(shell->tabBottomInset());
    QObject::connect(shell, &AppShell::insetChanged, &SettingsInset::instance(),
                     &SettingsInset::setBottom, Qt::UniqueConnection);
    return new AboutScreen;
  };
}
