#pragma once
// The Settings and About tabs in the shell: their roots, the root's answers to the data
// pages' clean-ups (history reload, the database reset, letting go of the downloads before
// they are deleted, the purge of missing entries) and the services the root hands to the
// pages. GUI thread.

#include <QPointer>
#include <QString>

#include "settings/settings_context.h"

class AppShell;
class PlayerController;
class QWidget;
class QueueController;
class SyncService;

// What the player, the queue and the synchroniser do after a Data page's clean-up; the root
// owns it beside the context it is made from.
class ShellDataCleanups : public DataCleanupHost {
public:
  explicit ShellDataCleanups(const AppContext& ctx);
  void historyCleared() override;
  void databaseReset() override;
  QCoro::Task<void> onlineLibraryDeleting() override;
  QCoro::Task<int> purgeMissing(datareset::StageFn onStage) override;

private:
  QPointer<PlayerController> player_;
  QPointer<QueueController> queue_;
  SyncService* sync_;
};

// ctx: the root's router, file panels, local-file host and synchroniser; cleanups: the
// root's answers to the clean-ups (each outlives the shell).
QWidget* makeSettingsTab(AppShell* shell, const AppContext& ctx, DataCleanupHost& cleanups);
QWidget* makeAboutTab(AppShell* shell, const AppContext& ctx);
