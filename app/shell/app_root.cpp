/*
 * Builds the long-lived parts of one run in stages and takes them down at quit, beside the root
 * widget that applies theme and language. Each stage stores its part in an owning pointer and
 * hands plain pointers to later ones: the queue store goes to the player, the player's queue to
 * the local files, and these to the screens' context, over which the shell services are made. A
 * stage called too early therefore passes on null. At quit, guards set up in the constructor act
 * between the members' destruction, and their waits draw on the shared quit budget.
 */
#include "shell/app_root.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>

#include "blocks/search_client.h"
#include "catalogue/archive_extraction.h"
#include "catalogue/client_info.h"
#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "engine/quaven_audio.h"
#include "l10n/language_setup.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "platform/method_channel.h"
#include "platform/quit_budget.h"
#include "platform/opened_files_listener.h"
#include "player/artwork_cache.h"
#include "player/mini_window.h"
#include "player/screen_wakelock.h"
#include "playback/play_intents.h"
#include "library/playlists/playlist_account.h"
#include "shell/library_wiring.h"
#include "shell/settings_wiring.h"
#include "playback/player_core.h"
#include "playback/player_controller.h"
#include "playback/quaven_db_account_outbox.h"
#include "playback/queue_persistence.h"
#include "screens/album_services.h"
#include "screens/home_refresh.h"
#include "settings/mt32_rom_manager.h"
#include "settings/settings_context.h"
#include "settings/soundfont_manager.h"
#include "shell/app_startup.h"
#include "shell/launch_touch_probe.h"
#include "shell/root_shell_services.h"
#include "shell/shell_local_files.h"
#include "shell/shell_router.h"
#include "sync/local_manage.h"
#include "sync/local_open.h"
#include "ui/app_context.h"
#include "ui/app_snack.h"
#include "ui/keyboard_access.h"
#include "ui/theme.h"
#include "visualizers/frame_clock.h"
#include "visualizers/preset_manager.h"
#include "visualizers/viz_texture_slot.h"

QuavenApp::QuavenApp(const QImage& splash, AppShell::Wiring wiring, SplashGate::Hooks hooks,
                     QWidget* parent)
    : QWidget(parent) {
  setWindowTitle(QStringLiteral("Quaven"));
  keyboardaccess::install();
  applySystemLanguage();
  applyTheme();
  // Without settings the mode stays "system" and no later change is followed, since the connection
  // is made only here.
  if (UserSettings* us = UserSettings::instance())
    connect(us, &UserSettings::changed, this, &QuavenApp::applyTheme);
  // Built after the theme and language are applied, so that whatever the gate creates starts out
  // with both.
  gate_ = new SplashGate(splash, std::move(wiring), std::move(hooks), this);
}

void QuavenApp::applyTheme() {
  UserSettings* us = UserSettings::instance();
  const QString mode = us ? us->themeMode() : QStringLiteral("system");
  // The settings' signal also fires for changes unrelated to the theme; this test spares a repaint
  // of the whole tree. mode_ starts empty, so the constructor's call passes it for any named mode.
  if (mode == mode_) return;
  mode_ = mode;
  Theme::applyMode(qApp, mode);
  // Widgets that paint from the scheme draw again.
  for (QWidget* w : findChildren<QWidget*>()) w->update();
}

// The gate is in no layout, so its size is set by hand at each resize.
void QuavenApp::resizeEvent(QResizeEvent*) { gate_->setGeometry(rect()); }

void QuavenApp::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange)
    for (QWidget* w : findChildren<QWidget*>()) w->update();
  QWidget::changeEvent(e);
}

void QuavenApp::showEvent(QShowEvent* e) {
  // Asked for on showing, not in the constructor: window() gives the top-level widget of the
  // moment, which is this widget itself until it is put inside another.
  AppSnack::setRootWindow(window());
  QWidget::showEvent(e);
}

namespace {
class ShellPurgeHooks final : public PurgeHooks {
public:
  QCoro::Task<void> invalidateArtwork(QString address, QString album, QString localPath,
                                      QString albumDir) override {
    return ArtworkCache::instance().invalidate(address, album, localPath, albumDir);
  }
  void forgetLocalFile(const QString& path) override {
    ArtworkCache::instance().forgetLocalFile(path);
  }
  void bumpArtworkGeneration() override { ArtworkCache::instance().bumpGeneration(); }
  QCoro::Task<void> cleanCompanionsAfterDelete(QString dir, QString name, QString root) override {
    // The strings are captured by value because the job can still be running on its other thread
    // after this call has returned.
    auto job = [dir, name, root] { localmanage::cleanCompanionsAfterDelete(dir, name, root); };
    return offThread(std::move(job));
  }
};
}  // namespace

void AppRoot::startPurgeHooks() { purgeHooks_ = std::make_unique<ShellPurgeHooks>(); }

// Destroyed from the bottom up: the shell services, built over the context, the clean-ups and the
// local tab, go first, and the catalogue clients the context points to go last.
struct AppRoot::Screens {
  CatalogueSearchClient catalogue;
  CatalogueAlbumServices albums;
  AppContext context;
  std::unique_ptr<PlayIntents> play;
  std::unique_ptr<ShellRouter> router;
  std::unique_ptr<ShellDataCleanups> cleanups;
  ShellLocalTab localTab;
  CataloguePlaylistRemote playlists;
  std::unique_ptr<RootShellServices> shell;
};

AppRoot::AppRoot()
    : clientVersion_([]() -> QCoro::Task<ClientVersion> {
        // Nothing is captured, so a call still suspended here does not need the root to be alive.
        ClientInfo& info = ClientInfo::instance();
        co_await info.ensureLoaded();
        co_return ClientVersion{info.appVersion, info.appBuild};
      }),
      // A start still running when the quit's time ran out is left to the process's end.
      engineClosed_([this] {
        if (engineStarted_.isFinished()) QuavenAudio::instance().uninit();
      }),
      // An unpacking still running writes only into its own staging folder, which it
      // removes when it ends.
      extractionsEnded_([] { archives::waitForExtractions(quitbudget::remaining()); }),
      localOpeningsStopped_(
          [] { LocalOpenJob::stopAll(int(quitbudget::remaining().count())); }),
      engineStartAwaited_([this] {
        // Polled in 5 ms steps because QFuture's own wait takes no time limit. A future that was
        // never assigned counts as finished, so a run without an engine start does not wait.
        const QDeadlineTimer deadline(quitbudget::remaining());
        while (!engineStarted_.isFinished() && !deadline.hasExpired()) QThread::msleep(5);
      }),
      uiDeleted_([this] { delete uiHost_.data(); }),
      playerStopped_([this] { stopPlayer(); }) {}

void AppRoot::stopPlayer() {
  // The flag is set only when there is a player, so a call made before startPlayer does not use up
  // the one stop. After a direct call, the guard's call at quit returns here.
  if (!playerCore_ || playerStopDone_) return;
  playerStopDone_ = true;
  playerCore_->shutdown();
  // What the shutdown handed to the database (the play's listened time) is written before
  // the process ends: the worker takes requests in order, so a later empty one marks it.
  const QDeadlineTimer deadline(quitbudget::remaining());
  // One deadline covers every drain and the loop below: with 800 ms left and 300 spent on the
  // first drain, about 500 remain for the rest.
  const auto drain = [&deadline] {
    QFuture<void> written = LocalDb::instance()->run([](sqlite3*) {});
    while (!written.isFinished() && !deadline.hasExpired()) QThread::msleep(5);
  };
  drain();
  // A play whose row was still being written gets its listened time only once the row's
  // answer arrives, and the event loop no longer runs: the database's answers are delivered
  // here (they would be anyway on the way out, after the player is gone).
  while (playerCore_->controller()->listenedTimeAwaitsItsRow() && !deadline.hasExpired()) {
    // A null receiver means all objects of this thread, while the type filter leaves other posted
    // events, such as deferred deletions, untouched. Delivery comes before the drain because an
    // answer may queue the listened time as a new write, which that drain then waits for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::FutureCallOut);
    drain();
    QThread::msleep(1);
  }
}

// Defaulted here because the header only forward-declares most of the owned types, and unique_ptr
// needs them complete to delete them.
AppRoot::~AppRoot() = default;

void AppRoot::followSystemLanguage() {
  languageFollower_ = std::make_unique<SystemLanguageFollower>();
}

void AppRoot::watchLaunchTouch() {
  launchTouch_ = std::make_unique<LaunchTouchProbe>();
  launchTouch_->install();
}

void AppRoot::startMiniWindow() {
  miniWindow_ = std::make_unique<MiniWindow>();
  miniWindow_->init();
}

void AppRoot::startScreenServices() {
  frameClock_ = std::make_unique<FrameClock>();
  textureSlot_ = std::make_unique<VizTextureSlot>();
  presets_ = std::make_unique<PresetManager>();
  wakelock_ = std::make_unique<ScreenWakelock>(&MethodChannelRegistry::instance());
  homeRefresh_ = std::make_unique<HomeRefresh>();
  settingsInset_ = std::make_unique<SettingsInset>();
}

void AppRoot::startEngineManagers(const QString& dataDir, QuavenAudio* engine) {
  soundfonts_ = std::make_unique<SoundfontManager>();
  soundfonts_->init(dataDir, engine);
  mt32Roms_ = std::make_unique<Mt32RomManager>();
  mt32Roms_->init(dataDir, engine);
}

void AppRoot::applyEngineManagers() {
  // A QCoro task starts running when called, so keeping it without awaiting it lets the caller go
  // on while the font is still being applied.
  if (soundfonts_) soundfontStart_.emplace(soundfonts_->applyStartup());
  if (mt32Roms_) mt32Roms_->applyStartup();
}

void AppRoot::startPresets(const QString& dataDir, QuavenAudio* engine, LocalDb* db) {
  if (!presets_) return;
  // Not awaited; the engine keeps what it is given until a projectM view asks for its first
  // frame.
  presets_->init(dataDir, engine, db);
  // Told only after init, so that no opened preset is sent to a library that has no folder or
  // database yet.
  if (localFiles_) localFiles_->presetsStarted();
  presetStart_.emplace(presets_->applyStartup());
}

QFuture<bool> AppRoot::startEngine() {
  // Copies of a QFuture share one state, so the caller, finishEngineStart and the quit's wait all
  // follow the same start.
  engineStarted_ = startEngineInBackground();
  return engineStarted_;
}

void AppRoot::finishEngineStart(const QString& dataDir) {
  if (engineReady_) return;
  // Set before the work, so a failed init is logged once and not tried again at the next call
  // through the gate.
  engineReady_ = true;
  // Blocks the GUI thread until the pool thread is done. Its answer is not looked at: init runs
  // either way and reports its own failure.
  engineStarted_.waitForFinished();
  QuavenAudio& audio = QuavenAudio::instance();
  audio.setDataDir(dataDir);
  if (!audio.init()) logLine(logShell(), QStringLiteral("quaven_audio: init failed"));
}

QueuePersistence* AppRoot::openQueueStore(const QString& dir) {
  // Comes before startPlayer, which takes the store's plain pointer. Another call after that would
  // delete the store the player still holds.
  queueStore_ = std::make_unique<QueuePersistence>(dir);
  return queueStore_.get();
}

PlayerCore* AppRoot::startPlayer(QuavenAudio& audio, LocalDb* db, const QString& dataDir) {
  accountOutbox_ = std::make_unique<QuavenDbAccountOutbox>(db);
  playerCore_ = std::make_unique<PlayerCore>(audio, queueStore_.get(), accountOutbox_.get(),
                                             &playerArtwork_);
  // dataDir is captured by value, since the gate may first be called long after this method has
  // returned.
  playerCore_->setEngineStartGate([this, dataDir] { finishEngineStart(dataDir); });
  return playerCore_.get();
}

void AppRoot::listenForOpenedFiles() {
  openedFiles_ = std::make_unique<OpenedFilesListener>(
      &MethodChannelRegistry::instance(), [this](const QStringList& paths) {
        // The router is looked up at each delivery instead of being captured; while there is none,
        // the paths are dropped.
        if (ShellRouter* opener = router()) opener->openLocalPaths(paths);
      });
  openedFiles_->drain();
}

ShellLocalFiles* AppRoot::startLocalFiles() {
  // The queue is read once, so a player started later would not reach this host.
  localFiles_ = std::make_unique<ShellLocalFiles>(playerCore_ ? playerCore_->queue() : nullptr);
  return localFiles_.get();
}

AppContext& AppRoot::buildScreenContext(LocalDb* db, SyncService* sync) {
  screens_ = std::make_unique<Screens>();
  // A reference into screens_, as is the one returned: both stay valid only while screens_ lives.
  AppContext& ctx = screens_->context;
  ctx.player = playerCore_ ? playerCore_->controller() : nullptr;
  ctx.queue = playerCore_ ? playerCore_->queue() : nullptr;
  ctx.db = db;
  ctx.catalogue = &screens_->catalogue;
  ctx.albums = &screens_->albums;
  ctx.sync = sync;
  ctx.playlists = &screens_->playlists;
  // The pointer is copied here, so a later useFiles does not change what the screens were given.
  ctx.files = files_;
  ctx.localFiles = localFiles_.get();
  screens_->play = std::make_unique<PlayIntents>(ctx.queue, ctx.player);
  ctx.play = screens_->play.get();
  // ctx.router is not yet set while the router itself is built; the clean-ups come after it and
  // find the context complete.
  screens_->router = std::make_unique<ShellRouter>(ctx, clientVersion_);
  ctx.router = screens_->router.get();
  screens_->cleanups = std::make_unique<ShellDataCleanups>(ctx);
  return ctx;
}

RootShellServices& AppRoot::startShellServices() {
  screens_->shell = std::make_unique<RootShellServices>(
      screens_->context, clientVersion_, *screens_->cleanups, screens_->localTab);
  return *screens_->shell;
}

DataCleanupHost& AppRoot::dataCleanups() const { return *screens_->cleanups; }

LocalTabHost& AppRoot::localTab() const { return screens_->localTab; }

// May be asked before the screens exist and then gives null, unlike the two accessors above, which
// dereference screens_ untested.
ShellRouter* AppRoot::router() const { return screens_ ? screens_->router.get() : nullptr; }
