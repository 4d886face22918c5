/*
 * Fills the shell's sync hooks with lambdas that hold the context's synchroniser as a plain
 * pointer, so it must outlive any call made through them.
 */
#include "shell/account_wiring.h"

#include "ui/app_context.h"
#include "sync/sync_service.h"

void wireAccount(AppShell::Services& services, const AppContext& ctx) {
  SyncService* sync = ctx.sync;
  services.syncNudge = [sync](int delayMs) { sync->nudge(delayMs); };
  services.syncKick = [sync] { sync->kick(); };
  services.syncStartPolling = [sync] { sync->startPolling(); };
  services.syncStopPolling = [sync] { sync->stopPolling(); };
  services.rebindLocalData = [sync]() { return sync->rebindLocalDataToCurrentAccount(); };
}
