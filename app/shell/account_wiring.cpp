#include "shell/account_wiring.h"

#include "persistence/local_db.h"
#include "settings/account_screen.h"
#include "ui/shell_hooks.h"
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
  ShellHooks::openAccountScreen = [sync](QWidget* context) {
    const auto page = [sync]() -> QWidget* { return new AccountScreen(sync, LocalDb::instance()); };
    if (Navigator* nav = context ? Navigator::of(context) : nullptr)
      nav->push(page(), QStringLiteral("account"));
    else if (AppShell* shell = AppShell::current())
      shell->pushOnTab(QStringLiteral("account"), page);
  };
}
