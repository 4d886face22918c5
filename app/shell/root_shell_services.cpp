/*
 * Answers the shell's requests by passing them on to the wiring functions, the context's objects
 * and the process-wide instances. One object fills the three roles the shell is wired with:
 * screens, run and account. The player's pieces are made once in the constructor and handed to the
 * player screen, the mini player and the queue panel alike. Apart from the download banner, which
 * remembers the last badge state, the methods keep no state of their own.
 */
#include "shell/root_shell_services.h"

#include <utility>

#include "catalogue/download_manager.h"
#include "catalogue/download_status.h"
#include "catalogue/quaven_db.h"
#include "engine/quaven_audio.h"
#include "library/download_banner.h"
#include "library/download_queue_screen.h"
#include "playback/player_controller.h"
#include "screens/home_refresh.h"
#include "shell/catalogue_wiring.h"
#include "shell/home_wiring.h"
#include "shell/library_wiring.h"
#include "shell/local_ops_banner.h"
#include "shell/pages_wiring.h"
#include "shell/player_wiring.h"
#include "shell/settings_wiring.h"
#include "sync/sync_service.h"
#include "ui/app_context.h"
#include "visualizers/preset_manager.h"

// The context, the clean-ups and the local host are kept as references, so later changes to the
// context are seen here. The pieces are made at once, so the context's player has to be set before
// this runs.
RootShellServices::RootShellServices(const AppContext& context, Onboarding::VersionSource version,
                                     DataCleanupHost& cleanups, LocalTabHost& local)
    : ctx_(context),
      version_(std::move(version)),
      cleanups_(cleanups),
      local_(local),
      pieces_(wirePlayerScreens(context)) {}

AppShell::Wiring RootShellServices::wiring() {
  return AppShell::Wiring{.screens = *this, .run = *this, .account = *this, .context = &ctx_};
}

// Null without a player, and also once the player has been deleted, because pieces_ is a QPointer
// to its child.
PlayerScreenPieces* RootShellServices::playerPieces() const { return pieces_; }

QWidget* RootShellServices::homeTab(AppShell* shell) { return makeHomeTab(shell, ctx_); }
QWidget* RootShellServices::searchTab(AppShell* shell) { return makeSearchTab(shell, ctx_); }
QWidget* RootShellServices::localTab(AppShell*) { return makeLocalTab(ctx_, local_); }
QWidget* RootShellServices::libraryTab(AppShell*) { return makeLibraryTab(ctx_); }
QWidget* RootShellServices::statsTab(AppShell*) { return makeStatsTab(ctx_); }
QWidget* RootShellServices::settingsTab(AppShell* shell) { return makeSettingsTab(shell, ctx_, cleanups_); }
QWidget* RootShellServices::aboutTab(AppShell* shell) { return makeAboutTab(shell, ctx_); }

QWidget* RootShellServices::playerScreen(AppShell* shell) {
  return makePlayerScreen(shell, ctx_, pieces_);
}

QWidget* RootShellServices::miniPlayer(AppShell* shell, bool wide) {
  return makeMiniPlayer(shell, wide, ctx_, pieces_);
}

QWidget* RootShellServices::queuePanel(AppShell* shell) {
  return makeQueuePanel(shell, ctx_, pieces_);
}

QWidget* RootShellServices::downloadQueue(AppShell*) { return new DownloadQueueScreen; }

QWidget* RootShellServices::downloadBanner(AppShell* shell) {
  auto* banner = new DownloadBanner(shell);
  QObject::connect(banner, &DownloadBanner::shownChanged, shell, &AppShell::refresh);
  // The badges of the rail and the phone bar follow the queue and the status; the status
  // changes with every chunk received, the badges only when their count or mark does.
  auto last = std::make_shared<std::pair<int, bool>>(-1, false);
  // Both connections copy this lambda, but the copies share one last value through the pointer. A
  // chunk that leaves the state at (2, false) returns early; pausing makes it (2, true) and
  // refreshes the badges. The start value of -1 lets the first signal through, as a real count is
  // not negative.
  const auto follow = [shell, last] {
    const std::pair<int, bool> now{shell->downloadActivityCount(),
                                   DownloadManager::instance().paused()};
    if (now == *last) return;
    *last = now;
    shell->refreshDownloads();
  };
  // The shell is the receiver, so the connections end with it and the captured pointer is not used
  // afterwards.
  QObject::connect(&DownloadManager::instance(), &DownloadManager::changed, shell, follow);
  QObject::connect(&DownloadStatus::instance(), &DownloadStatus::changed, shell, follow);
  return banner;
}

QWidget* RootShellServices::localOpsBanner(AppShell* shell) {
  auto* banner = new LocalOpsBanner(shell);
  QObject::connect(banner, &LocalOpsBanner::shownChanged, shell, &AppShell::refresh);
  return banner;
}

// Without a player there is no file either, so callers need not check for one first.
bool RootShellServices::hasFile() const { return ctx_.player && ctx_.player->hasFile(); }

int RootShellServices::downloadActivityCount() const {
  return DownloadManager::instance().activityCount(DownloadStatus::instance());
}

bool RootShellServices::downloadsPaused() const { return DownloadManager::instance().paused(); }

void RootShellServices::refreshHome(bool force) { HomeRefresh::instance().refresh(force); }

void RootShellServices::setVisualizersActive(bool active) {
  QuavenAudio::instance().projectmSetActive(active);
}

void RootShellServices::flushPresetUsage() { PresetManager::instance().flushUsage(); }

LocalOpenServices RootShellServices::localOpenServices() {
  return LocalOpenServices::standard(ctx_.db, ctx_.localFiles);
}

// Without a version source the result is a default ClientVersion, not an error.
QCoro::Task<ClientVersion> RootShellServices::clientVersion() {
  if (!version_) co_return ClientVersion{};
  co_return co_await version_();
}

// A registration that yields no id comes back as an empty string, which the caller has to test
// for.
QCoro::Task<QString> RootShellServices::registerUser() {
  const std::optional<QString> id = co_await QuavenDb::registerUser();
  co_return id.value_or(QString());
}

// Not a coroutine itself: it returns the synchroniser's task directly. Here and in the four calls
// below ctx_.sync is used unchecked, so the context must hold a synchroniser by then.
QCoro::Task<int> RootShellServices::rebindLocalData() {
  return ctx_.sync->rebindLocalDataToCurrentAccount();
}

void RootShellServices::syncNudge(int delayMs) { ctx_.sync->nudge(delayMs); }
void RootShellServices::syncKick() { ctx_.sync->kick(); }
void RootShellServices::syncStartPolling() { ctx_.sync->startPolling(); }
void RootShellServices::syncStopPolling() { ctx_.sync->stopPolling(); }
