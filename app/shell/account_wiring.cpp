#include "shell/account_wiring.h"

#include "persistence/local_db.h"
#include "screens/stats_screen.h"
#include "settings/account_screen.h"
#include "settings/data_actions.h"
#include "settings/settings_hooks.h"
#include "ui/shell_hooks.h"
#include "sync/local_manage.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"

void wireAccount(AppShell::Services& services) {
  SyncService* sync = SyncService::instance();
  services.syncNudge = [sync](int delayMs) { sync->nudge(delayMs); };
  services.syncKick = [sync] { sync->kick(); };
  services.syncStartPolling = [sync] { sync->startPolling(); };
  services.syncStopPolling = [sync] { sync->stopPolling(); };
  services.rebindLocalData = [sync]() { return sync->rebindLocalDataToCurrentAccount(); };
  ShellHooks::syncKick = [sync] { sync->kick(); };
  ShellHooks::syncNow = [sync] { return sync->syncNow(); };
  LocalManageHooks::syncKick = [sync] { sync->kick(); };
  // The Data page's removal of missing entries is the synchroniser's, with its sync stage.
  CleanupServices::purgeMissing = [sync](datareset::StageFn onStage) {
    return sync->purgeMissingLocalLibraryEntries(std::move(onStage));
  };
  ShellHooks::openAccountScreen = [sync](QWidget* context) {
    const auto page = [sync]() -> QWidget* { return new AccountScreen(sync, LocalDb::instance()); };
    if (Navigator* nav = context ? Navigator::of(context) : nullptr)
      nav->push(page(), QStringLiteral("account"));
    else if (AppShell* shell = AppShell::current())
      shell->pushOnTab(QStringLiteral("account"), page);
  };
  // The settings root's account entry and the Stats tab's start and pull-to-refresh.
  SettingsHooks::openAccount = [](QWidget* from) { ShellHooks::openAccountScreen(from); };
  StatsSyncSlots::kick = [sync] { sync->kick(); };
  StatsSyncSlots::syncNow = [sync] { return sync->syncNow(); };
}
