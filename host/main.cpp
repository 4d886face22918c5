// The quaven executable: one player per user, its window, and the host's
// channels; the application library runs inside the same process.

#include "app_delegate.h"
#include "first_frame_probe.h"
#include "heap_tuning.h"
#include "host_style.h"
#include "launch_notices.h"
#include "main_window.h"
#include "opened_paths.h"
#include "quit_signals.h"
#include "single_instance.h"

#include "platform/app_folders.h"
#include "platform/app_log.h"
#include "platform/method_channel.h"
#include "platform/module_loader.h"
#include "platform/quit_budget.h"
#include "platform/window_control.h"
#include "platform/worker_pools.h"
#include "shell/app_entry.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

const AppEntry* gApplication = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

// Ends the process now, without the destructors of what may still run (worker threads, the
// engine's output): what the quit keeps is written first.
[[noreturn]] void endNow(int code) {
  static std::atomic_bool ending{false};
  if (!ending.exchange(true) && gApplication) gApplication->keepForExit();
  std::fflush(nullptr);
  std::_Exit(code);
}

// When the X server goes away Qt says so, then calls exit(): its exit handlers would destroy
// the application's statics under its running threads, and the root's teardown after the
// statics it uses. The process ends here instead.
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (gPreviousHandler)
    gPreviousHandler(type, context, text);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")) &&
      QCoreApplication::instance() &&
      QThread::currentThread() == QCoreApplication::instance()->thread())
    endNow(1);
}

// The application library, loaded as if linked (its engine binding and modules find what
// they need in the process); null when it cannot be, with what went wrong logged.
const AppEntry* loadApplication() {
  QString failure;
  auto* entry = reinterpret_cast<const AppEntry* (*)()>(
      modules::loadEntry(QString::fromLatin1(kAppLibraryFile), kAppEntrySymbol, nullptr, &failure,
                         QLibrary::ExportExternalSymbolsHint));
  if (entry) return entry();
  logLine(logHost(), QStringLiteral("[host] cannot load the application: ") + failure);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is written: the lock, the preferences, the library, the caches.
  appfolders::keepWritesPrivate();
  FirstFrameProbe::noteMainEntered();
  HeapTuning::shareArenas();
  HeapTuning::returnFreedBlocks();
  installPlainLogFormat();
  gPreviousHandler = qInstallMessageHandler(&onMessage);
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
  QList<QByteArray> rawArguments;
  for (int i = 1; i < argc; ++i) rawArguments.append(QByteArray(argv[i]));
  const QStringList unreadable =
      OpenedPaths::undecodable(rawArguments, QFile::encodeName(QDir::currentPath()));

  SingleInstance instance(SingleInstance::defaultSocketPath(), SingleInstance::defaultLockPath());
  const bool primary = instance.tryBecomePrimary();
  if (!primary) {
    // A later launch has no window: what it says, it says in dialogs of its own.
    const AppEntry* application = loadApplication();
    if (!application) return 1;
    if (!unreadable.isEmpty())
      LaunchNotices::tell(application->unreadableNamesText(unreadable));
    const bool handed =
        LaunchNotices::handOverOrTell(instance, paths, application->playerNotAnsweringText());
    // Nothing of the start-up has gone to a pool yet (the warm-ups below start only in the
    // player that runs); whatever the dialogs started ends before the application object does.
    workerpools::drainBeforeExit(10000);
    return handed ? 0 : 1;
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
  // The window is up before the application library loads: loading it takes several
  // milliseconds that the user then spends looking at the window, not at nothing.
  window.show();
  window.addMenuBar();
  const AppEntry* application = loadApplication();
  if (!application) return 1;
  gApplication = application;
  // Everything up to the start-up's first wait runs here, the rest once the loop does.
  auto startup = application->start([&window](QWidget* root) { window.setContent(root); });
  if (!unreadable.isEmpty())
    application->showLaunchNotice(application->unreadableNamesText(unreadable));
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [application] {
    quitbudget::start();
    application->stop();
  });
  const int code = app.exec();
  // A future's continuation still queued when the application object goes is destroyed under
  // Qt's posted-event lock and waits for that lock for ever: every pool's work ends and the
  // queue runs first, the artwork decoders' too, which finish at any moment. Work that outlasts
  // the quit's time is left running: the process ends without destroying what it uses.
  if (!workerpools::drainBeforeExit(int(quitbudget::remaining().count()))) {
    logLine(logHost(), QStringLiteral("[host] the quit ran out of time: ending now"));
    endNow(code);
  }
  return code;
}
