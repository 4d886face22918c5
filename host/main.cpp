// The quaven executable: one player per user, its window, and the host's
// channels; the application library runs inside the same process.

#include "app_delegate.h"
#include "first_frame_probe.h"
#include "heap_tuning.h"
#include "host_style.h"
#include "main_window.h"
#include "opened_paths.h"
#include "quit_signals.h"
#include "single_instance.h"

#include "platform/app_folders.h"
#include "platform/app_log.h"
#include "platform/method_channel.h"
#include "platform/window_control.h"
#include "platform/worker_pools.h"
#include "shell/app_startup.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QFontMetrics>
#include <QStandardPaths>
#include <QThreadPool>

int main(int argc, char** argv) {
  FirstFrameProbe::noteMainEntered();
  HeapTuning::preferHugePages();
  installPlainLogFormat();
  QApplication app(argc, argv);
  // Whatever a pool thread still does for the start-up is waited for on every return, before
  // the application object it uses goes.
  struct JoinPools {
    ~JoinPools() { QThreadPool::globalInstance()->waitForDone(); }
  } joinPools;
  QApplication::setStyle(new HostStyle);
  appfolders::applyNames();
  QApplication::setApplicationDisplayName(QStringLiteral("Quaven"));
  QApplication::setDesktopFileName(QStringLiteral("quaven"));
  FirstFrameProbe::installIfRequested("AppShell");

  const QStringList paths = OpenedPaths::fromArguments(app.arguments().mid(1), QDir::currentPath());

  SingleInstance instance(SingleInstance::defaultSocketPath(), SingleInstance::defaultLockPath());
  const bool primary = instance.tryBecomePrimary();
  if (!primary) {
    bool accepted = false;
    QEventLoop wait;
    QObject::connect(&instance, &SingleInstance::handOverFinished, &wait, [&](bool ok) {
      accepted = ok;
      wait.quit();
    });
    instance.handOver(paths);
    wait.exec();
    if (accepted) return 0;
    // Two players on one profile would write the same database and settings.
    logLine(logHost(),
            "[host] another player runs on this profile and did not answer; not starting a "
            "second one");
    return 1;
  }
  // The first text laid out loads fontconfig's configuration and caches and fills Qt's font
  // database, process-wide, for some 15 ms. A pool thread does it while the UI thread starts
  // the database and the window; the window's first layout then finds it done. Only the
  // player that runs does it: a launch that hands its files over returns at once.
  QThreadPool::globalInstance()->start(
      [font = QApplication::font()] { QFontMetrics(font).boundingRect(QStringLiteral("Quaven")); });
  // Connecting to the session bus waits some milliseconds for its answers: done there too,
  // for the host's services and the keyring, which use it only after the first frame.
  QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
  // Folders of an earlier build move once, before anything opens them; a player still
  // running on them keeps them where they are.
  const appfolders::Adoption folders = appfolders::adoptLegacyFolders(
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), primary);
  if (folders.keepLegacy) appfolders::applyNames(true);

  QuitSignals quitSignals;
  QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [](int signalNumber) {
    logLine(logHost(), QStringLiteral("[host] signal %1: quitting").arg(signalNumber));
    QCoreApplication::quit();
  });

  AppDelegate delegate(&MethodChannelRegistry::instance(),
                       LazyBus([] { return QDBusConnection::sessionBus(); }));
  delegate.openPaths(paths);

  MainWindow window(&delegate, &MethodChannelRegistry::instance());
  WindowControl::setWindow(&window);
  QObject::connect(
      &instance, &SingleInstance::pathsReceived, &window, [&](const QStringList& received) {
        logLine(
            logHost(),
            QStringLiteral("[host] another launch handed over %1 file(s)").arg(received.size()));
        delegate.openPaths(received);
        window.raise();
        window.activateWindow();
      });
  // Started before the window shows, so that the database opens while the window lays out
  // its text; the rest runs once the loop does.
  auto startup = startApplication([&window](QWidget* root) { window.setContent(root); });
  window.show();
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { stopApplication(); });
  const int code = app.exec();
  // A future's continuation still queued when the application object goes is destroyed under
  // Qt's posted-event lock and waits for that lock for ever: every pool's work ends and the
  // queue runs first, the artwork decoders' too, which finish at any moment.
  workerpools::drainBeforeExit(10000);
  return code;
}
