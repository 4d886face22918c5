#include "shell/app_startup.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>

#include "catalogue/http_transport.h"
#include "catalogue/quaven_db.h"
#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "l10n/language_setup.h"
#include "persistence/data_reset.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "persistence/preference_store.h"
#include "persistence/user_settings.h"
#include "player/mini_window_widgets.h"
#include "platform/app_folders.h"
#include "platform/app_log.h"
#include "platform/folder_removal.h"
#include "platform/quit_budget.h"
#include "playback/download_and_play.h"
#include "player/artwork_cache.h"
#include "playback/player_core.h"
#include "playback/player_messages.h"
#include "playback/queue_controller.h"
#include "shell/account_wiring.h"
#include "shell/app_root.h"
#include "shell/catalogue_wiring.h"
#include "shell/home_wiring.h"
#include "shell/library_wiring.h"
#include "shell/pages_wiring.h"
#include "shell/download_progress_dialog.h"
#include "shell/engine_assets.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "shell/local_ops_banner.h"
#include "shell/onboarding.h"
#include "shell/player_wiring.h"
#include "shell/release_notes.h"
#include "shell/settings_wiring.h"
#include "shell/shell_local_files.h"
#include "playback/play_intents.h"
#include "shell/shell_router.h"
#include "ui/app_context.h"
#include "sync/local_import.h"
#include "sync/local_open.h"
#include "sync/opened_files.h"
#include "sync/sync_service.h"
#include "visualizers/preset_manager.h"

namespace {

// What this run owns; its destruction is the quit. A process that ends without the quit
// (exit() from a library, as when the display goes away) leaves it alone: its teardown
// would reach statics that exit has destroyed already, while its threads still run.
AppRoot* gRoot = nullptr;
std::optional<QCoro::Task<void>> gAutoCleanup;
std::optional<QCoro::Task<void>> gOpenedFilesPrune;
std::optional<QCoro::Task<bool>> gIntegrityCheck;
// The run of the application that is live (0: none; a stop ends it): a start still waiting on
// its pool threads ends where it resumes once its run is over, instead of building on what the
// stop has torn down.
int gLiveRun = 0;
int gLastRun = 0;
QFuture<void> gArchivePurge;
QFuture<bool> gPrivateFiles;
QFuture<int> gImportSweep;

// The engine's data folder, kept in step with the engine assets shipped beside the program.
// Any thread. The answer is why it could not be prepared (none: ready).
std::optional<QString> prepareDataDir(const QString& dataDir) {
  try {
    const engineassets::Result r =
        engineassets::prepareDataDir(dataDir, engineassets::Package::installed());
    if (r.forced)
      logLine(logShell(), QStringLiteral("[AppShell] engine assets: %1 copied, %2 stale removed")
                              .arg(r.copied)
                              .arg(r.removed));
  } catch (const std::exception& e) {
    const QString why = QString::fromUtf8(e.what());
    logLine(logShell(), QStringLiteral("[AppShell] engine data folder not ready: ") + why);
    return why;
  }
  // The presets that ship with the program, from the system's projectM data.
  preset_paths::linkBundledPresets(dataDir + QStringLiteral("/projectm"));
  return std::nullopt;
}

// What the window shows when the start-up ends before the shell: the reason in the user's
// language, selectable so that a folder's path can be copied.
QWidget* startFailurePage(const QString& text) {
  const ColorScheme& s = Theme::current();
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("start-failure"));
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, s.surface);
  palette.setColor(QPalette::WindowText, s.onSurface);
  page->setPalette(palette);
  page->setAutoFillBackground(true);
  auto* lay = new QVBoxLayout(page);
  lay->setContentsMargins(32, 32, 32, 32);
  auto* label = new QLabel(text, page);
  label->setObjectName(QStringLiteral("start-failure-text"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(label);
  return page;
}

// A library file set aside (unreadable at the opening, damaged as found later) is told once
// the splash and the release notes have gone, with where the file is kept.
void tellLibrarySetAside(QPointer<QuavenApp> root, const QString& path) {
  if (!root) return;
  auto* poll = new QTimer(root);
  poll->setInterval(200);
  QObject::connect(poll, &QTimer::timeout, root, [poll, root, path] {
    SplashGate* gate = root ? root->gate() : nullptr;
    if (!gate || !gate->introDone() || gate->notesShown() || !root->isVisible()) return;
    poll->deleteLater();
    const AppLocalizations& t = l10n();
    Dialogs::choose(root->window(), t.libraryReplacedTitle(),
                    t.libraryReplacedBody(QDir::toNativeSeparators(path)), {t.commonOk()});
  });
  poll->start();
}

void resetLocalDataIfPending(const QString& appSupport) {
  datareset::ResetHooks hooks;
  hooks.deleteOnlineLibrary = [] { removeFolderTree(QuavenDb::onlineLibraryDir()); };
  hooks.log = [](const QString& line) { logLine(logShell(), line); };
  // Closed again before the settings store opens the same file.
  const auto prefs = PreferenceStore::openDefault();
  if (datareset::maybeResetLocalData(appSupport, *prefs, hooks))
    UserSettings::markMigrationsDone(*prefs);
}

// The library's paths into folders that an earlier build kept elsewhere follow the move,
// before anything reads them (the clean-up below would take them for missing files). Kept
// for the next start when the library cannot take them now.
QCoro::Task<void> rebaseMovedFolders(LocalDb& db, QString appSupport) {
  const QList<appfolders::Move> moves = appfolders::pendingRebases(appSupport);
  if (moves.isEmpty()) co_return;
  try {
    for (const appfolders::Move& m : moves) {
      co_await db.rewriteLocalPathPrefix(m.from, appSupport, true, m.to);
      logLine(logShell(), QStringLiteral("[AppShell] library paths moved from ") + m.from +
                              QStringLiteral(" to ") + m.to);
    }
    appfolders::clearPendingRebases(appSupport);
  } catch (const std::exception& e) {
    logLine(logShell(), QStringLiteral("[AppShell] library paths not moved yet: ") +
                            QString::fromUtf8(e.what()));
  }
}

void showPlayerMessage(const QString& key, const QStringList& args, int seconds) {
  const QString text = renderPlayerMessage(key, args);
  if (!text.isEmpty()) AppSnack::showOn(AppSnack::rootWindow(), text, seconds * 1000);
}

// Runs `work` once, queued behind the widget's first paint, so after the first frame.
void afterFirstPaint(QWidget* widget, std::function<void()> work) {
  class Filter : public QObject {
  public:
    Filter(QWidget* widget, std::function<void()> work) : QObject(widget), work_(std::move(work)) {
      widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && work_) {
        QTimer::singleShot(0, parent(), std::exchange(work_, {}));
        deleteLater();
      }
      return false;
    }

  private:
    std::function<void()> work_;
  };
  new Filter(widget, std::move(work));
}

}  // namespace

QFuture<bool> startEngineInBackground() {
  return QtConcurrent::run([] { return QuavenAudio::instance().init(); });
}

QFuture<std::optional<QString>> prepareDataDirInBackground(const QString& dataDir) {
  return QtConcurrent::run([dataDir] { return prepareDataDir(dataDir); });
}

QFuture<bool> startArtworkNameMigration(const QString& appSupport) {
  QString online;
  try {
    online = QuavenDb::onlineLibraryDir();
  } catch (const std::exception&) {
    return QtConcurrent::run([] { return false; });  // no documents folder: tried next start
  }
  return QtConcurrent::run(
      [appSupport, online] { return ArtworkCache::migrateArtworkNamesOnce(appSupport, online); });
}

QCoro::Task<void> startApplication(std::function<void(QWidget* root)> showRoot) {
  return startApplicationWith(std::move(showRoot), nullptr);
}

QCoro::Task<void> startApplicationWith(std::function<void(QWidget* root)> showRoot,
                                       FilePicker* files) {
  try {
    const int run = ++gLastRun;
    gLiveRun = run;
    quitbudget::reset();
    gRoot = new AppRoot();
    AppRoot& root = *gRoot;
    root.useFiles(files);
    const QString appSupport = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    applySystemLanguage();
    root.followSystemLanguage();
    root.watchLaunchTouch();
    // Drawn on a pool thread meanwhile; awaited where the splash needs it.
    QCoro::Task<QImage> splashLoading = loadSplashImage();
    // A pending reset (a first start writes its synced marker and the settings' migration
    // marks) runs on the database's worker ahead of its opening, with no round trip through
    // this thread in between, and ends before the settings open what it may erase. Once
    // done, only its marker is read here.
    LocalDb* db = LocalDb::instance();
    const bool resetting = datareset::resetPending(appSupport);
    QFuture<void> reset;
    if (resetting)
      reset = db->runBeforeOpening([appSupport] {
        QDir().mkpath(appSupport);
        resetLocalDataIfPending(appSupport);
      });
    // The database opens on its worker while this thread goes on; a database rebuilt from
    // a broken file clears the sync cursors in the settings, after they open if it
    // finishes first.
    QCoro::Task<bool> dbOpened = db->initialize();
    // The future is a named local: gcc 12 destroys a lambda temporary of a co_await
    // expression twice, which freed the captured path while this frame still held it.
    if (resetting) {
      co_await reset;
      if (gLiveRun != run) co_return;
    }

    // The preferences only: the account is read from the keyring once the first frame is
    // out, or when a reader asks for it first.
    UserSettings::init();
    // Started, not awaited, before the engine's load: a pool thread that starts while that
    // load holds the dynamic loader waits for it (and so does this thread, which starts it).
    // Once done, their threads serve the work started below. No archive copy survives from
    // one run to the next.
    gArchivePurge = QtConcurrent::run([] { QuavenDb::purgeArchiveCache(); });
    // What an earlier build wrote readable by everyone becomes the user's alone, once.
    gPrivateFiles = QtConcurrent::run([appSupport] {
      return appfolders::makePrivateOnce(
          appSupport, {appSupport, QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                       QStandardPaths::writableLocation(QStandardPaths::CacheLocation)});
    });
    startArtworkNameMigration(appSupport);
    // The engine's data folder: a first start copies the shipped assets (synced writes).
    const QString dataDir = appSupport + QStringLiteral("/quaven_data");
    QFuture<std::optional<QString>> dataDirPrepared = prepareDataDirInBackground(dataDir);
    root.startMiniWindow();
    const bool dbOk = co_await std::move(dbOpened);
    // A quit meanwhile has shut the engine down already: it must not start after that.
    if (gLiveRun != run) co_return;
    // A data folder that cannot be prepared ends the start-up: the window says why.
    if (const std::optional<QString> notReady = co_await dataDirPrepared) {
      Q_UNUSED(notReady);
      if (gLiveRun != run) co_return;
      // No shell will apply the theme: without it the host's menu bar keeps the splash's
      // colour under the toolkit's black ink.
      Theme::applyMode(qApp, UserSettings::instance()->themeMode());
      showRoot(startFailurePage(l10n().startupDataFolderFailed(QDir::toNativeSeparators(dataDir))));
      co_return;
    }
    if (gLiveRun != run) co_return;
    // Nothing before the player core needs the engine: it loads its audio output on a pool
    // thread meanwhile, while the shell is built and drawn. Started once the window shows
    // (this resumes from the event loop): the window's show waits for the dynamic loader,
    // which that load holds.
    QuavenAudio& audio = QuavenAudio::instance();
    QFuture<bool> engineStarted = root.startEngine();
    if (!dbOk)
      logLine(logShell(),
              QStringLiteral("[AppShell] library database unavailable: ") + db->lastOpenError());
    db->clearOwedSyncCursors();
    // Started, not awaited: it reads the whole file beside the working connection.
    if (dbOk) gIntegrityCheck.emplace(db->checkIntegrity());
    co_await rebaseMovedFolders(*db, appSupport);
    if (gLiveRun != run) co_return;
    initLibraryRoots(QuavenDb::baseDir());
    // Started, not awaited: unreferenced old files of the opened-files folder, and the copies
    // of imports that ended midway.
    gOpenedFilesPrune.emplace(OpenedFiles::prune(db));
    gImportSweep = sweepUnfinishedImports(db);
    // Started, not awaited: it may still run while the shell comes up.
    datareset::LocalCleanupServices cleanup;
    cleanup.clearArtworkCache = [] { return ArtworkCache::instance().clearCache(); };
    cleanup.purgeMissing = [](datareset::StageFn onStage) {
      return SyncService::instance()->purgeMissingLocalLibraryEntries(std::move(onStage));
    };
    gAutoCleanup.emplace(
        datareset::runAutoCleanup(appSupport, *db, std::move(cleanup),
                                  [](const QString& line) { logLine(logShell(), line); }));

    root.openQueueStore(appSupport);

    // The shell is built and shown while the engine may still be starting; the player
    // core's first engine call, and its start below, wait for the engine.
    PlayerCore* player = root.startPlayer(audio, db, dataDir);
    QObject::connect(player, &PlayerCore::message, &showPlayerMessage);

    root.startPurgeHooks();
    QuavenDb::setOpenedFilesDir(OpenedFiles::dir());
    root.startLocalFiles();

    root.startScreenServices();
    root.startEngineManagers(dataDir, &audio);
    AppShell::Services services;
    services.controller = player->controller();
    QueueController* queue = player->queue();
    services.queue = queue;
    services.queueLength = [queue] { return queue ? queue->queue().size() : 0; };
    AppContext& ctx = root.buildScreenContext(db, SyncService::instance());
    services.context = &ctx;
    services.localOpenServices = [] {
      return LocalOpenServices::standard(LocalDb::instance(), gRoot ? gRoot->localFiles() : nullptr);
    };
    wireCatalogueScreens(services, ctx);
    wireLibraryScreens(services, ctx, root.localTab());
    wireHomeScreens(services, ctx);
    wirePageScreens(services, ctx);
    PlayerScreenPieces* playerPieces = wirePlayerScreens(services, ctx);
    wireSettingsScreens(services, ctx, root.dataCleanups());
    wireAccount(services, ctx);
    services.localOpsBanner = [](AppShell* shell) -> QWidget* {
      auto* banner = new LocalOpsBanner(shell);
      QObject::connect(banner, &LocalOpsBanner::shownChanged, shell, &AppShell::refresh);
      return banner;
    };
    services.projectmSetActive = [](bool active) {
      QuavenAudio::instance().projectmSetActive(active);
    };
    services.flushPresetUsage = [] { PresetManager::instance().flushUsage(); };
    services.registerUser = []() -> QCoro::Task<QString> {
      const auto id = co_await QuavenDb::registerUser();
      co_return id.value_or(QString());
    };
    QImage splash;
    try {
      splash = co_await std::move(splashLoading);
    } catch (const std::exception& e) {
      logLine(logShell(),
              QStringLiteral("splash intro: image decode failed — ") + QString::fromUtf8(e.what()));
    }
    if (gLiveRun != run) co_return;
    SplashGate::Hooks gate = releaseNotesGateHooks();
    gate.effect = &pickRandomEffect();
    // The glass surfaces blur on the CPU: there are no glass shaders to load.
    services.clientVersion = root.clientVersion();
    // The mini window shows instead of the whole application while the mode is active. The
    // window takes the host before the shell is built inside it: a built shell moved into
    // the window would have every widget styled a second time.
    PlayerController* controller = player->controller();
    VisualAreaMaker miniVisualArea = playerPieces ? playerPieces->visualAreaMaker() : nullptr;
    auto* host = new MiniWindowHost([controller, queue, miniVisualArea] {
      return new MiniWindowPlayer(controller, queue, miniVisualArea);
    });
    root.holdUi(host);
    showRoot(host);
    auto* app = new QuavenApp(splash, std::move(services), std::move(gate), host);
    host->setContent(app);
    // Connected before the look: a set-aside that lands in between is told by the signal.
    QObject::connect(db, &LocalDb::librarySetAside, app,
                     [app = QPointer<QuavenApp>(app)](const QString& path) {
                       tellLibrarySetAside(app, path);
                     });
    if (!db->setAsidePath().isEmpty()) tellLibrarySetAside(app, db->setAsidePath());
    // The HTTP module is mapped on a pool thread once the first frame is out: the
    // catalogue's first request (the account check, a lookup while the first file plays)
    // then finds it loaded instead of making the UI thread wait for the dynamic loader.
    afterFirstPaint(app, [] {
      QThreadPool::globalInstance()->start([] { catalogue_net::preloadHttpTransport(); });
      // Looking for a keyring holds this thread for milliseconds (its library, the session
      // bus). One turn later: the frame's own queued work goes first.
      QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (UserSettings* s = UserSettings::instance()) s->loadAccount();
      });
    });
    new DownloadProgressDialog(player->downloadProgress(), app->window());

    // The engine's parameters, the saved queue's restore and the files waiting in the host
    // need the engine.
    co_await engineStarted;
    if (gLiveRun != run) co_return;
    root.finishEngineStart(dataDir);
    root.applyEngineManagers();
    player->start();
    // Presets opened, dropped or picked join the user's presets (copied on the opening worker).
    root.startPresets(dataDir, &QuavenAudio::instance(), db);

    // The shell is built: files waiting in the host (launch arguments, a second launch's
    // hand-over) reach it now and whenever more arrive.
    root.listenForOpenedFiles();
  } catch (const std::exception& e) {
    logLine(logShell(),
            QStringLiteral("[AppShell] start-up failed: ") + QString::fromUtf8(e.what()));
  }
}

void stopApplication() {
  quitbudget::start();
  gLiveRun = 0;
  delete std::exchange(gRoot, nullptr);
}

void keepForExit() {
  if (gRoot) gRoot->stopPlayer();
  if (UserSettings* settings = UserSettings::instance()) settings->preferences().sync();
}

namespace {
const AppLocalizations& launchTexts() {
  if (!gRoot || !gRoot->followsSystemLanguage()) applySystemLanguage();
  return l10n();
}
}  // namespace

QString launchUnreadableNamesText(const QStringList& names) {
  return launchTexts().launchFileNameNotUtf8(names.join(QStringLiteral(", ")));
}

QString launchPlayerNotAnsweringText() { return launchTexts().launchPlayerNotAnswering(); }

void showLaunchNotice(const QString& text) {
  // The window's content shows after the start-up's first waits: the message waits for it.
  auto* poll = new QTimer;
  poll->setInterval(100);
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, tries, text] {
    if (QWidget* root = AppSnack::rootWindow()) {
      AppSnack::showOn(root, text, 8000, true);
    } else if (++*tries < 300) {
      return;
    }
    poll->deleteLater();
  });
  poll->start();
}
