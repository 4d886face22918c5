// The quaven executable as a desktop launches it, on a fresh profile: a second launch hands
// its file to the running player and ends cleanly, every time; the running player, closed
// by SIGTERM (a logout) with its player screen open, ends cleanly too.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

bool waitUntil(const std::function<bool()>& done, int ms) {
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

void stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

}  // namespace

TEST(Launch, ASecondLaunchHandsItsFileOverAndEndsCleanlyEveryTime) {
  Profile profile;
  const QString tune = profile.dir.filePath(QStringLiteral("tune.mod"));
  QFile f(tune);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(2048, '\0'));
  f.close();
  QProcess first;
  start(first, profile, {});
  ASSERT_TRUE(waitUntil([&] { return profile.listening(); }, 20000)) << "the player never listened";
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    QProcess second;
    start(second, profile, {tune});
    ASSERT_TRUE(second.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(second.readAll());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(second.exitCode(), 0) << out.toStdString();
  }
  stop(first);
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  const QString log = QString::fromLocal8Bit(first.readAll());
  EXPECT_EQ(log.count(QStringLiteral("another launch handed over 1 file(s)")), 8) << log.toStdString();
}
