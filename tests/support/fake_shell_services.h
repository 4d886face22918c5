#pragma once
// What the root hands the shell, with nothing behind it, for a test to override what it
// exercises: every screen is none (the shell shows its placeholders), a file is loaded only
// while `loaded` says so, no download runs, opened files resolve through the engine and the
// process's library, registration fails, and the lifecycle and sync calls do nothing. A test's subclass says what it leaves out.

#include "persistence/local_db.h"
#include "shell/app_shell.h"
#include "shell/shell_services.h"

class FakeShellServices : public ShellScreens, public ShellRun, public ShellAccount {
public:
  bool loaded = false;

  // The shell's wiring over this, without the shell's own start tasks.
  AppShell::Wiring wiring(const AppContext* context = nullptr) {
    return AppShell::Wiring{
        .screens = *this, .run = *this, .account = *this, .context = context, .startTasks = false};
  }

  QWidget* homeTab(AppShell*) override { return nullptr; }
  QWidget* searchTab(AppShell*) override { return nullptr; }
  QWidget* localTab(AppShell*) override { return nullptr; }
  QWidget* libraryTab(AppShell*) override { return nullptr; }
  QWidget* statsTab(AppShell*) override { return nullptr; }
  QWidget* settingsTab(AppShell*) override { return nullptr; }
  QWidget* aboutTab(AppShell*) override { return nullptr; }
  QWidget* playerScreen(AppShell*) override { return nullptr; }
  QWidget* miniPlayer(AppShell*, bool) override { return nullptr; }
  QWidget* queuePanel(AppShell*) override { return nullptr; }
  QWidget* downloadQueue(AppShell*) override { return nullptr; }
  QWidget* downloadBanner(AppShell*) override { return nullptr; }
  QWidget* localOpsBanner(AppShell*) override { return nullptr; }

  bool hasFile() const override { return loaded; }
  int downloadActivityCount() const override { return 0; }
  bool downloadsPaused() const override { return false; }
  void refreshHome(bool) override {}
  void setVisualizersActive(bool) override {}
  void flushPresetUsage() override {}
  LocalOpenServices localOpenServices() override {
    return LocalOpenServices::standard(LocalDb::instance());
  }
  QCoro::Task<ClientVersion> clientVersion() override { co_return ClientVersion{}; }

  QCoro::Task<QString> registerUser() override { co_return QString(); }
  QCoro::Task<int> rebindLocalData() override { co_return 0; }
  void syncNudge(int) override {}
  void syncKick() override {}
  void syncStartPolling() override {}
  void syncStopPolling() override {}
};
