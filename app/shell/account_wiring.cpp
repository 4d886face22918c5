#include "shell/account_wiring.h"

#include "screens/stats_screen.h"
#include "settings/data_actions.h"
#include "settings/settings_hooks.h"
#include "ui/app_context.h"
#include "ui/router.h"
#include "sync/local_manage.h"
#include "sync/sync_service.h"

void wireAccount(AppShell::Services& services, const AppContext& ctx) {
  SyncService* sync = SyncService::instance();
  services.syncNudge = [sync](int delayMs) { sync->nudge(delayMs); };
  services.syncKick = [sync] { sync->kick(); };
  services.syncStartPolling = [sync] { sync->startPolling(); };
  services.syncStopPolling = [sync] { sync->stopPolling(); };
  services.rebindLocalData = [sync]() { return sync->rebindLocalDataToCurrentAccount(); };
  LocalManageHooks::syncKick = [sync] { sync->kick(); };
  // The Data page's removal of missing entries is the synchroniser's, with its sync stage.
  CleanupServices::purgeMissing = [sync](datareset::StageFn onStage) {
    return sync->purgeMissingLocalLibraryEntries(std::move(onStage));
  };
  // The settings root's account entry and the Stats tab's start and pull-to-refresh.
  Router* router = ctx.router;
  SettingsHooks::openAccount = [router](QWidget* from) { router->openAccount(from); };
  StatsSyncSlots::kick = [sync] { sync->kick(); };
  StatsSyncSlots::syncNow = [sync] { return sync->syncNow(); };
}
