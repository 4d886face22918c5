// The quaven executable as a desktop launches it, on a fresh profile: a second launch hands
// its file to the running player, which queues it, and ends cleanly, every time; the running
// player, ended by SIGTERM (a logout), its window or its display going away with its player
// screen open, ends cleanly too.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <sys/stat.h>

#include "audio_fixtures.h"
#include "catalogue/client_info.h"
#include "persistence/preference_store.h"
#include "persistence/user_settings.h"

namespace {

bool pollUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QThread::msleep(20);
  return done();
}

struct Profile {
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  Profile() {
    for (const char* name : {"home", "data", "config", "cache", "run"})
      QDir().mkpath(dir.filePath(QLatin1String(name)));
    QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    // Nothing listens there: the catalogue calls fail at once.
    env.insert(QStringLiteral("QUAVEN_CATALOGUE_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
  }
  bool listening() const {
    return !QDir(dir.filePath(QStringLiteral("run")))
                .entryList({QStringLiteral("quaven-*.sock")}, QDir::System)
                .isEmpty();
  }
};

void start(QProcess& p, const Profile& profile, const QStringList& args) {
  p.setProcessEnvironment(profile.env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(QUAVEN_EXE), args);
  ASSERT_TRUE(p.waitForStarted(10000));
}

// An X server of the test's own, on a free display from a random start in 100..199; it goes
// with the object.
struct XServer {
  QProcess proc;
  QString display;
  XServer() {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (exe.isEmpty()) return;
    const int first = 100 + int(QRandomGenerator::global()->bounded(100));
    for (int i = 0; i < 100 && display.isEmpty(); ++i) {
      const int n = 100 + (first - 100 + i) % 100;
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
      if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
      proc.start(exe, {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1280x900x24")});
      if (!proc.waitForStarted(5000)) return;
      for (int t = 0; t < 100 && !QFile::exists(socket) && !proc.waitForFinished(50);) ++t;
      if (QFile::exists(socket) && proc.state() == QProcess::Running)
        display = QStringLiteral(":%1").arg(n);
    }
  }
  ~XServer() {
    if (proc.state() == QProcess::NotRunning) return;
    proc.terminate();
    if (!proc.waitForFinished(3000)) proc.kill();
    proc.waitForFinished(1000);
  }
};

// xdotool on the given display; its output, trimmed.
QString xdotool(const QString& display, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(15000)) p.kill();
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

void stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

// A profile that has seen this version's release notes and tour.
void markFirstRunSeen(const Profile& profile) {
  ClientInfo& info = ClientInfo::instance();
  auto loading = info.ensureLoaded();
  ASSERT_TRUE(pollUntil([&] { return loading.isReady(); }, 5000));
  auto prefs = PreferenceStore::openFile(
      profile.dir.filePath(QStringLiteral("config/quaven/preferences.json")));
  prefs->setValue(QStringLiteral("app.release_notes_shown"), UserSettings::kCurrentReleaseNotes);
  prefs->setValue(QStringLiteral("onboarding.seen_build"), info.appBuild.value_or(QString()));
}

// The player's window on the display, asked again until it answers: a search that meets a
// window going away while it looks ends with an X error and no answer, even with --sync.
QString windowOf(const XServer& x, QProcess& player) {
  QString window;
  QElapsedTimer searching;
  searching.start();
  while (window.isEmpty() && searching.elapsed() < 30000 && !player.waitForFinished(200))
    window = xdotool(x.display, {"search", "--onlyvisible", "--name", "Quaven"})
                 .section(QLatin1Char('\n'), 0, 0);
  return window;
}

}  // namespace

TEST(Launch, ASecondLaunchHandsItsFileOverAndEndsCleanlyEveryTime) {
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
    GTEST_SKIP() << "xdotool is not installed";
  XServer x;
  if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not be started";
  Profile profile;
  profile.env.insert(QStringLiteral("DISPLAY"), x.display);
  profile.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  markFirstRunSeen(profile);
  QProcess first;
  start(first, profile, {});
  ASSERT_TRUE(pollUntil([&] { return profile.listening(); }, 20000)) << "the player never listened";
  const QString window = windowOf(x, first);
  ASSERT_FALSE(window.isEmpty()) << "no window";
  // The running player queues what it is handed (its queue is saved as it changes).
  const auto queued = [&](const QByteArray& name) {
    QDirIterator it(profile.dir.path(), {QStringLiteral("queue_state.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile saved(it.next());
      if (saved.open(QIODevice::ReadOnly) && saved.readAll().contains(name)) return true;
    }
    return false;
  };
  // A file of its own each time: a check met by the first hand-over says nothing of the others.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const QString name = QStringLiteral("tune-%1.mod").arg(i);
    const QString tune = profile.dir.filePath(name);
    qa::fixtures::writeFile(tune.toStdString(), qa::fixtures::mod());
    QProcess second;
    start(second, profile, {tune});
    ASSERT_TRUE(second.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(second.readAll());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(second.exitCode(), 0) << out.toStdString();
    // An idle player plays the first at once; a busy one asks where each later one goes, and
    // Return takes the answer that has the focus, "Play now".
    bool reached = false;
    for (int tries = 0; tries < 20 && !(reached = pollUntil([&] { return queued(name.toUtf8()); }, 1000));
         ++tries)
      if (i > 0) xdotool(x.display, {"key", "--window", window, "Return"});
    EXPECT_TRUE(reached) << name.toStdString() << " never reached the queue";
  }
  stop(first);
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  const QString log = QString::fromLocal8Bit(first.readAll());
  EXPECT_EQ(log.count(QStringLiteral("another launch handed over 1 file(s)")), 8) << log.toStdString();
}

// What a first start writes, under the umask most desktops give (022): the engine's data folder
// holds the assets shipped beside the executable, and every file and folder the player keeps,
// and those an earlier build left readable by everyone, are the user's alone.
TEST(Launch, AFirstStartFillsTheEngineDataAndKeepsEveryFilePrivate) {
  Profile profile;
  const QString data = profile.dir.filePath(QStringLiteral("data/quaven"));
  const QString config = profile.dir.filePath(QStringLiteral("config/quaven"));
  const QString cache = profile.dir.filePath(QStringLiteral("cache/quaven"));
  const mode_t umaskBefore = ::umask(022);
  const auto leave = [](const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  leave(config + QStringLiteral("/preferences.json"), "{}");
  leave(cache + QStringLiteral("/artwork/old.png"), "png");
  leave(data + QStringLiteral("/media_art/cover.png"), "png");

  QProcess player;
  start(player, profile, {});
  ::umask(umaskBefore);
  ASSERT_TRUE(pollUntil([&] { return profile.listening(); }, 20000)) << "the player never listened";
  const QString marker = data + QStringLiteral("/quaven_data/.assets_version");
  EXPECT_TRUE(pollUntil(
      [&] {
        return QFile::exists(marker) && QFile::exists(data + QStringLiteral("/.private_files")) &&
               QFile::exists(data + QStringLiteral("/quaven_local.db"));
      },
      20000));
  struct stat lock {};
  ASSERT_EQ(::stat(QFile::encodeName(data + QStringLiteral(".lock")).constData(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0600u) << "the lock file";
  stop(player);
  const QString log = QString::fromLocal8Bit(player.readAll());
  EXPECT_EQ(player.exitCode(), 0) << log.toStdString();

  const QString shipped = QFileInfo(QStringLiteral(QUAVEN_EXE)).absolutePath() +
                          QStringLiteral("/engine_assets/projectm/textures");
  const QStringList textures = QDir(shipped).entryList(QDir::Files);
  EXPECT_FALSE(textures.isEmpty()) << "the build ships no engine assets beside " << QUAVEN_EXE;
  for (const QString& name : textures)
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/quaven_data/projectm/textures/") + name))
        << name.toStdString();

  QStringList open;
  for (const QString& root : {data, config, cache}) {
    QStringList entries{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries << it.next();
    for (const QString& path : entries) {
      struct stat st {};
      ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
      if (S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode) ? (st.st_mode & 0777) != 0700 : (st.st_mode & 077) != 0)
        open << QStringLiteral("%1 %2").arg(st.st_mode & 0777, 3, 8).arg(path);
    }
  }
  EXPECT_TRUE(open.isEmpty()) << open.join(QLatin1Char('\n')).toStdString();
}

// An installation that lacks the application library: the executable says so and ends with a
// failure, never a crash, started bare or with a file.
TEST(Launch, WithoutTheApplicationLibraryItSaysSoAndFails) {
  Profile profile;
  const QString alone = profile.dir.filePath(QStringLiteral("bin/quaven"));
  QDir().mkpath(QFileInfo(alone).absolutePath());
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUAVEN_EXE), alone));
  for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("tune.mod")}}) {
    QProcess p;
    p.setProcessEnvironment(profile.env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(alone, args);
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[host] cannot load the application: "))) << out.toStdString();
  }
}

// The player screen open and a tune playing, the player is ended as a desktop ends it: by
// SIGTERM (a logout), by its window (Ctrl+Q, the window's close), or by its display going away
// (the X server ends: Qt then ends the process itself). It ends by itself each time, without a
// crash, and the queue is on disk. Freed memory is scribbled over (MALLOC_PERTURB_), so that
// an end that reaches what is already destroyed crashes instead of passing by luck.
TEST(Launch, WithThePlayerScreenOpenAnEndBySignalWindowOrDisplayIsClean) {
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
    GTEST_SKIP() << "xdotool is not installed";
  enum class End { signal, window, display };
  const struct {
    const char* name;
    End end;
    int code;
  } cases[] = {{"SIGTERM", End::signal, 0}, {"Ctrl+Q", End::window, 0}, {"display gone", End::display, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XServer x;
    if (x.display.isEmpty()) GTEST_SKIP() << "Xvfb could not be started";
    Profile profile;
    profile.env.insert(QStringLiteral("DISPLAY"), x.display);
    profile.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    profile.env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    markFirstRunSeen(profile);
    QStringList tunes;
    for (const char* title : {"Quit Tune One", "Quit Tune Two"}) {
      qa::fixtures::ModSpec spec;
      spec.title = title;
      spec.rows = 64;
      tunes << profile.dir.filePath(QString::fromLatin1(title) + QStringLiteral(".mod"));
      qa::fixtures::writeFile(tunes.last().toStdString(), qa::fixtures::mod(spec));
    }
    QProcess player;
    start(player, profile, tunes);
    QString log;
    const auto logged = [&](const QString& line) {
      player.waitForReadyRead(20);
      log += QString::fromLocal8Bit(player.readAll());
      return log.contains(line);
    };
    const QString window = windowOf(x, player);
    ASSERT_FALSE(window.isEmpty()) << "no window";
    // A click on the mini player's bar, between its title and its buttons, opens the screen
    // once the first tune is there.
    int width = 0, height = 0;
    for (const QString& line :
         xdotool(x.display, {"getwindowgeometry", "--shell", window}).split(QLatin1Char('\n'))) {
      if (line.startsWith(QLatin1String("WIDTH="))) width = line.mid(6).toInt();
      if (line.startsWith(QLatin1String("HEIGHT="))) height = line.mid(7).toInt();
    }
    ASSERT_GT(width * height, 0);
    const QString opened = QStringLiteral("[AppShell] player screen open");
    for (int i = 0; i < 40 && !logged(opened); ++i) {
      xdotool(x.display, {"mousemove", "--window", window, QString::number(width * 45 / 100),
                          QString::number(height - 38), "click", "1"});
      pollUntil([&] { return logged(opened); }, 500);
    }
    ASSERT_TRUE(logged(opened)) << log.toStdString();
    QThread::msleep(500);
    switch (c.end) {
      case End::signal:
        player.terminate();
        break;
      case End::window:
        xdotool(x.display, {"key", "--window", window, "ctrl+q"});
        break;
      case End::display:
        x.proc.kill();
        break;
    }
    ASSERT_TRUE(player.waitForFinished(20000));
    log += QString::fromLocal8Bit(player.readAll());
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(player.exitCode(), c.code) << log.toStdString();
    QString saved;
    QDirIterator it(profile.dir.filePath(QStringLiteral("data")), {QStringLiteral("queue_state.json")},
                    QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) {
      QFile f(it.next());
      if (f.open(QIODevice::ReadOnly)) saved = QString::fromUtf8(f.readAll());
    }
    EXPECT_TRUE(saved.contains(QStringLiteral("Quit Tune One.mod")) &&
                saved.contains(QStringLiteral("Quit Tune Two.mod")))
        << "the queue was not kept: " << saved.toStdString();
  }
}
