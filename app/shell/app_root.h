#pragma once
// QuavenApp: the root of the user interface. It applies the theme generated from the seed
// colour in the mode the settings choose (following changes at run time), speaks the
// language resolved from the system among the 18 supported ones (redrawn when it changes),
// registers itself as the window of the transient messages and hosts the splash gate, which holds
// the shell. A focused text field loses focus on a click outside it only while an on-screen
// keyboard is reported, which the desktop never does. Created once by start-up inside the host's
// window; GUI thread.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QScopeGuard>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/file_pickers.h"
#include "player/artwork_cache_player_artwork.h"
#include "shell/app_shell.h"
#include "shell/splash.h"

struct AppContext;
class DataCleanupHost;
class LocalTabHost;
class FrameClock;
class HomeRefresh;
class LaunchTouchProbe;
class LocalDb;
class MiniWindow;
class Mt32RomManager;
class OpenedFilesListener;
class PlayerCore;
class PresetManager;
class PurgeHooks;
class RootShellServices;
class QuavenAudio;
class QuavenDbAccountOutbox;
class QueuePersistence;
class ScreenWakelock;
class SettingsInset;
class ShellLocalFiles;
class ShellRouter;
class SoundfontManager;
class SyncService;
class SystemLanguageFollower;
class VizTextureSlot;

class QuavenApp : public QWidget {
  Q_OBJECT
public:
  QuavenApp(const QImage& splash, AppShell::Wiring wiring, SplashGate::Hooks hooks = {},
            QWidget* parent = nullptr);

  SplashGate* gate() const { return gate_; }
  AppShell* shell() const { return gate_->shell(); }
  QString appliedMode() const { return mode_; }
  // Applies the scheme of the settings' theme mode when it changed.
  void applyTheme();

protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  // A new language: the painted texts are drawn again (built ones follow the same event).
  void changeEvent(QEvent*) override;

private:
  SplashGate* gate_;
  QString mode_;
};

// AppRoot: what one run of the application owns, from the start-up to the quit. The start-up
// makes each part once what it needs is up; the quit is the root's destruction. Its members
// are declared in the reverse of the order a quit takes them down, so that order is the
// declaration itself: what is kept at exit is written first (the queue's pending save), then
// the screens go while the player they follow still exists, then what the screens reached
// through instance() (the mini window, the engine pages' managers, the visualizers' clock and
// slot, Home's refresh, the settings pages' inset), then the player, its account outbox and
// the queue's store; the engine is never shut down under a start still running, local
// openings and archive unpacking are given a moment to end, the preset library (which the
// openings' pool threads reach) goes after them, and the engine's output closes last. GUI
// thread.
class AppRoot {
public:
  AppRoot();
  ~AppRoot();
  AppRoot(const AppRoot&) = delete;
  AppRoot& operator=(const AppRoot&) = delete;

  // The system's language is followed from now on.
  void followSystemLanguage();
  bool followsSystemLanguage() const { return languageFollower_ != nullptr; }
  // A press held during launch is watched for until the splash gate takes it.
  void watchLaunchTouch();

  // The engine's output loads on a pool thread; the answer is whether it started.
  QFuture<bool> startEngine();
  // The UI thread's half of the engine's start, once: waits for the pool thread's half.
  void finishEngineStart(const QString& dataDir);

  QueuePersistence* openQueueStore(const QString& dir);
  // The player core over the engine, the queue's store and the library's account outbox;
  // its first engine call finishes the engine's start in dataDir.
  PlayerCore* startPlayer(QuavenAudio& audio, LocalDb* db, const QString& dataDir);
  PlayerCore* player() const { return playerCore_.get(); }
  // The pages' file panels: the given ones, or the desktop's dialogs when none are given.
  void useFiles(FilePicker* files) { files_ = files ? files : &desktopFiles_; }
  FilePicker* files() const { return files_; }
  // What the catalogue's purges tell the artwork store and the local files' tidying.
  void startPurgeHooks();
  // The local-file operations' host over the player's queue (after startPlayer).
  ShellLocalFiles* startLocalFiles();
  ShellLocalFiles* localFiles() const { return localFiles_.get(); }
  // What every screen is handed, with its play intents, router and catalogue clients (after
  // startLocalFiles); gone right after the screens.
  AppContext& buildScreenContext(LocalDb* db, SyncService* sync);
  ShellRouter* router() const;
  // What the shell is handed: its screens, the run's state and the account's calls, over
  // the screens' context (after buildScreenContext); gone right after the screens.
  RootShellServices& startShellServices();
  // The root's answers to the Data pages' clean-ups (after buildScreenContext).
  DataCleanupHost& dataCleanups() const;
  // The Local tab's open panels and import sheet (after buildScreenContext).
  LocalTabHost& localTab() const;
  // Which build runs, from the client information: the welcome tour shows once per build.
  const Onboarding::VersionSource& clientVersion() const { return clientVersion_; }

  // The mini-window mode and the window's Always-on-Top state, with the host's menu item.
  void startMiniWindow();
  // What the screens reach for the run: the visualizers' frame clock and texture slot, the
  // preset library (set up by startPresets), the display wake lock, Home's refresh and the
  // settings pages' inset. Before any screen is built.
  void startScreenServices();
  // The sound-font and MT-32 ROM managers over the engine's data folder.
  void startEngineManagers(const QString& dataDir, QuavenAudio* engine);
  // Once the engine has started: the saved sound font and the ROM folder reach it; the
  // catalogue's default font is fetched in the background when none is usable.
  void applyEngineManagers();
  // Once the engine has started: the preset library over the data folder, the engine and the
  // library; presets opened from now on join it, and its saved source applies in the
  // background.
  void startPresets(const QString& dataDir, QuavenAudio* engine, LocalDb* db);

  // The widget the host's window shows; the quit deletes it.
  void holdUi(QWidget* host) { uiHost_ = host; }
  // Files opened from outside (launch arguments, a second launch) reach the router's opener
  // of local paths (after buildScreenContext).
  void listenForOpenedFiles();
  // The player stops and what it hands the library is written (the quit's first step; also
  // done alone when the process ends at once). Once.
  void stopPlayer();

private:
  // An action the quit takes at its place in the order of the members.
  using AtQuit = QScopeGuard<std::function<void()>>;

  Onboarding::VersionSource clientVersion_;
  AtQuit engineClosed_;
  AtQuit extractionsEnded_;
  // The local openings' pool threads import presets into it: it goes after they are stopped.
  std::unique_ptr<PresetManager> presets_;
  std::optional<QCoro::Task<void>> presetStart_;
  DesktopFilePicker desktopFiles_;
  FilePicker* files_ = &desktopFiles_;
  std::unique_ptr<PurgeHooks> purgeHooks_;
  std::unique_ptr<ShellLocalFiles> localFiles_;
  AtQuit localOpeningsStopped_;
  QFuture<bool> engineStarted_;
  bool engineReady_ = false;
  AtQuit engineStartAwaited_;
  std::unique_ptr<QueuePersistence> queueStore_;
  std::unique_ptr<QuavenDbAccountOutbox> accountOutbox_;
  ArtworkCachePlayerArtwork playerArtwork_;
  std::unique_ptr<PlayerCore> playerCore_;
  std::unique_ptr<SettingsInset> settingsInset_;
  std::unique_ptr<HomeRefresh> homeRefresh_;
  std::unique_ptr<ScreenWakelock> wakelock_;
  std::unique_ptr<VizTextureSlot> textureSlot_;
  std::unique_ptr<FrameClock> frameClock_;
  std::unique_ptr<SoundfontManager> soundfonts_;
  // The sound font's start resumes into the manager: it is dropped first (and ends where it
  // resumes once the manager is gone).
  std::optional<QCoro::Task<void>> soundfontStart_;
  std::unique_ptr<Mt32RomManager> mt32Roms_;
  std::unique_ptr<MiniWindow> miniWindow_;
  struct Screens;
  std::unique_ptr<Screens> screens_;
  QPointer<QWidget> uiHost_;
  AtQuit uiDeleted_;
  bool playerStopDone_ = false;
  AtQuit playerStopped_;
  std::unique_ptr<OpenedFilesListener> openedFiles_;
  std::unique_ptr<LaunchTouchProbe> launchTouch_;
  std::unique_ptr<SystemLanguageFollower> languageFollower_;
};
