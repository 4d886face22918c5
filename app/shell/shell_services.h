#pragma once
// What the shell is handed by the root, typed: the screens it shows (ShellScreens), what it
// asks of the run and tells it (ShellRun), and the account's calls (ShellAccount). The root
// implements every function (RootShellServices), so a part it forgot does not compile; a
// test fakes them. Each outlives the shell. GUI thread.

#include <QCoro/QCoroTask>
#include <QString>

#include "shell/onboarding.h"
#include "sync/local_open.h"

class AppShell;
class QWidget;

// Each answers a new widget for the shell to hold, or none where the run has nothing to show
// (the shell then shows its own placeholder). Asked once, when the part first shows.
class ShellScreens {
public:
  virtual ~ShellScreens() = default;
  // The tabs' root screens.
  virtual QWidget* homeTab(AppShell* shell) = 0;
  virtual QWidget* searchTab(AppShell* shell) = 0;
  virtual QWidget* localTab(AppShell* shell) = 0;
  virtual QWidget* libraryTab(AppShell* shell) = 0;
  virtual QWidget* statsTab(AppShell* shell) = 0;
  virtual QWidget* settingsTab(AppShell* shell) = 0;
  virtual QWidget* aboutTab(AppShell* shell) = 0;
  // The full player inside the overlay.
  virtual QWidget* playerScreen(AppShell* shell) = 0;
  // The mini player of the bottom chrome, in its wide (rail layout) or phone form.
  virtual QWidget* miniPlayer(AppShell* shell, bool wide) = 0;
  // The side queue panel's content.
  virtual QWidget* queuePanel(AppShell* shell) = 0;
  // The download queue, over the whole shell; asked each time it is opened.
  virtual QWidget* downloadQueue(AppShell* shell) = 0;
  // The banners above the mini player.
  virtual QWidget* downloadBanner(AppShell* shell) = 0;
  virtual QWidget* localOpsBanner(AppShell* shell) = 0;
};

class ShellRun {
public:
  virtual ~ShellRun() = default;
  // Whether the player has a file loaded.
  virtual bool hasFile() const = 0;
  // The downloads' badge: how many run or wait, and whether they are paused.
  virtual int downloadActivityCount() const = 0;
  virtual bool downloadsPaused() const = 0;
  // Home's feeds: on a return to Home or to the foreground, and forced when Home is chosen
  // again.
  virtual void refreshHome(bool force) = 0;
  // The window went to (true) or left (false) the foreground: the visualizers follow.
  virtual void setVisualizersActive(bool active) = 0;
  // Leaving the foreground: the presets' play counts are written.
  virtual void flushPresetUsage() = 0;
  // What resolving opened files uses.
  virtual LocalOpenServices localOpenServices() = 0;
  // Which build runs: the welcome tour shows once per build.
  virtual QCoro::Task<ClientVersion> clientVersion() = 0;
};

class ShellAccount {
public:
  virtual ~ShellAccount() = default;
  // A new anonymous account; its user id, empty on failure.
  virtual QCoro::Task<QString> registerUser() = 0;
  // The library's items re-queued for the account that replaced another; how many.
  virtual QCoro::Task<int> rebindLocalData() = 0;
  virtual void syncNudge(int delayMs) = 0;
  virtual void syncKick() = 0;
  virtual void syncStartPolling() = 0;
  virtual void syncStopPolling() = 0;
};
