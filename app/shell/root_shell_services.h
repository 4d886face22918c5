#pragma once
// RootShellServices: what the root hands the shell, over the root's context: each tab's
// root screen, the player's parts (through the player's screen pieces, made here), the
// banners and the download queue, the run's state and lifecycle (Home's refresh, the
// visualizers, the presets' play counts, the downloads' badge, local openings, the build),
// and the account's calls on the context's synchroniser. Owned by the root beside the
// context, which outlives it; it outlives the shell. GUI thread.

#include <QPointer>

#include "shell/app_shell.h"
#include "shell/onboarding.h"
#include "shell/shell_services.h"

struct AppContext;
class DataCleanupHost;
class LocalTabHost;
class PlayerScreenPieces;

class RootShellServices final : public ShellScreens, public ShellRun, public ShellAccount {
public:
  // cleanups, local: the root's answers to the Data pages and the Local tab, outliving this.
  RootShellServices(const AppContext& context, Onboarding::VersionSource version,
                    DataCleanupHost& cleanups, LocalTabHost& local);

  // The shell's wiring over this, starting its own tasks.
  AppShell::Wiring wiring();
  // The pieces the player's screens and the mini window are handed (none without a player).
  PlayerScreenPieces* playerPieces() const;

  QWidget* homeTab(AppShell* shell) override;
  QWidget* searchTab(AppShell* shell) override;
  QWidget* localTab(AppShell* shell) override;
  QWidget* libraryTab(AppShell* shell) override;
  QWidget* statsTab(AppShell* shell) override;
  QWidget* settingsTab(AppShell* shell) override;
  QWidget* aboutTab(AppShell* shell) override;
  QWidget* playerScreen(AppShell* shell) override;
  QWidget* miniPlayer(AppShell* shell, bool wide) override;
  QWidget* queuePanel(AppShell* shell) override;
  QWidget* downloadQueue(AppShell* shell) override;
  QWidget* downloadBanner(AppShell* shell) override;
  QWidget* localOpsBanner(AppShell* shell) override;

  bool hasFile() const override;
  int downloadActivityCount() const override;
  bool downloadsPaused() const override;
  void refreshHome(bool force) override;
  void setVisualizersActive(bool active) override;
  void flushPresetUsage() override;
  LocalOpenServices localOpenServices() override;
  QCoro::Task<ClientVersion> clientVersion() override;

  QCoro::Task<QString> registerUser() override;
  QCoro::Task<int> rebindLocalData() override;
  void syncNudge(int delayMs) override;
  void syncKick() override;
  void syncStartPolling() override;
  void syncStopPolling() override;

private:
  const AppContext& ctx_;
  Onboarding::VersionSource version_;
  DataCleanupHost& cleanups_;
  LocalTabHost& local_;
  // A child of the player, which outlives the shell.
  QPointer<PlayerScreenPieces> pieces_;
};
