#pragma once
// What the tests of the whole application share: bounded waits, the visible widget of a
// kind, and a profile that has seen this version's release notes and tour, so that the
// screens show at once.

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <functional>
#include <string>

#include "catalogue/client_info.h"
#include "persistence/data_reset.h"
#include "persistence/preference_store.h"
#include "persistence/user_settings.h"
#include "platform/worker_pools.h"
#include "playback/player_controller.h"
#include "shell/app_shell.h"
#include "shell/app_startup.h"
#include "shell/splash.h"
#include "playback/play_intents.h"
#include "ui/app_context.h"
#include "catalogue/quaven_db.h"
#include "support/catalogue_access.h"
#include "support/catalogue_server.h"
#include "support/event_wait.h"

#include <QVBoxLayout>

namespace wholeapp {

inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
  return testwait::waitFor(done, ms);
}

// Bounded by ten seconds: a step that does not happen fails with its name.
inline bool waitStep(const std::function<bool()>& done, int ms = 10000) {
  return waitUntil(done, ms);
}

// Runs the event loop for `ms` whatever happens: time for what a step set going.
inline void settle(int ms) { waitUntil([] { return false; }, ms); }

inline AppShell* shell() { return AppShell::current(); }

template <typename W>
W* visible(const QString& name = {}) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* x = qobject_cast<W*>(w);
        x && x->isVisible() && (name.isEmpty() || x->objectName() == name))
      return x;
  return nullptr;
}

// runReset: the one-time data reset runs first, as a first start does, and writes its marker.
inline void skipFirstRunPages(bool runReset = true) {
  ClientInfo& info = ClientInfo::instance();
  bool loaded = false;
  auto reading = [](ClientInfo& i, bool& done) -> QCoro::Task<void> {
    co_await i.ensureLoaded();
    done = true;
  };
  auto running = reading(info, loaded);
  waitUntil([&] { return loaded; }, 20000);
  // A first start's reset clears the settings: it runs first.
  const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(support);
  auto prefs = PreferenceStore::openDefault();
  if (runReset) datareset::maybeResetLocalData(support, *prefs);
  prefs->setValue("app.release_notes_shown", UserSettings::kCurrentReleaseNotes);
  prefs->setValue("onboarding.seen_build", info.appBuild.value_or(QString()));
}

// The running application's context (none before its shell is built).
inline const AppContext* appContext() {
  AppShell* shell = AppShell::current();
  return shell ? shell->context() : nullptr;
}
inline Router* appRouter() { return appContext() ? appContext()->router : nullptr; }
inline PlayIntents* appPlay() { return appContext() ? appContext()->play : nullptr; }

// The application started inside `window`, its root filling it, shown; false when the shell
// and its context did not come within 20 s.
inline bool startIn(QWidget& window) {
  startApplication([&window](QWidget* root) {
    auto* lay = new QVBoxLayout(&window);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(root);
    root->show();
  });
  window.show();
  if (!waitUntil([] { return AppShell::current() && PlayerController::current(); }, 20000))
    return false;
  return waitUntil([] { return appRouter() != nullptr; }, 20000);
}

// The launch intro plays over the shell first: what a test looks at is under it. False when
// it did not end within 20 s.
inline bool waitForIntro(QWidget& window) {
  return waitUntil(
      [&] {
        auto* gate = window.findChild<SplashGate*>();
        return gate && gate->introDone();
      },
      20000);
}

// As the host does on its way out: the window goes, then every pool's work ends and the
// queue runs before the application object goes (a continuation left queued deadlocks it).
inline void stopIn(QWidget& window) {
  stopApplication();
  qDeleteAll(window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  workerpools::drainBeforeExit(10000);
}

// The user's folders (home, XDG data, cache, configuration, runtime) all below dir.
inline void useFolders(const QString& dir) {
  qputenv("HOME", dir.toUtf8());
  qputenv("XDG_DATA_HOME", (dir + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (dir + "/cache").toUtf8());
  qputenv("XDG_CONFIG_HOME", (dir + "/config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", (dir + "/run").toUtf8());
  QDir().mkpath(dir + "/run");
  QFile::setPermissions(dir + "/run",
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A profile in dir past its first run, on the loopback catalogue of server: the user's
// folders below dir, the catalogue client pointed at the server, the release notes and the
// tour seen. False when the server could not listen.
inline bool loopbackProfile(const QString& dir, CatalogueServer& server) {
  useFolders(dir);
  if (!server.listen()) return false;
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  skipFirstRunPages();
  return true;
}

// This program run again on filter's tests, with dirVariable naming dir (where its output is
// kept, handed back for a failure's message) and the extra variables ("NAME=value").
struct Rerun {
  bool ended = false, normalExit = false;
  int exitCode = -1;
  std::string output;
};

inline Rerun rerun(const QString& filter, const char* dirVariable, const QString& dir,
                   const QStringList& env = {}) {
  const QString log = dir + "/rerun.log";
  QProcess again;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QString::fromLatin1(dirVariable), dir);
  for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
  again.setProcessEnvironment(e);
  again.setStandardOutputFile(log);
  again.setStandardErrorFile(log, QIODevice::Append);
  again.setStandardInputFile(QProcess::nullDevice());
  again.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
  Rerun r;
  if (!again.waitForStarted(10000)) return r;
  r.ended = again.waitForFinished(120000);
  if (!r.ended) {
    again.kill();
    again.waitForFinished(5000);
  }
  r.normalExit = again.exitStatus() == QProcess::NormalExit;
  r.exitCode = again.exitCode();
  QFile out(log);
  out.open(QIODevice::ReadOnly);
  r.output = out.readAll().toStdString();
  return r;
}

}  // namespace wholeapp
