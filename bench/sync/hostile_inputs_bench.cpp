// Files and lists made to hang, fill the disk or freeze the window, in the engine and in the
// running player, and imports and players killed midway. Prints:
//   - in the engine (its C functions, SDL's dummy output): each file's slowest call, the
//     bytes the process wrote meanwhile and what it left in its temporary folder;
//   - in the player (build/host/quaven, offscreen, a fresh profile, a private session bus):
//     each file opened by a second launch, with the player's media-session status asked
//     over D-Bus every 200 ms as a user's click would be: the slowest answer (the UI
//     thread's longest stall around it), the answers over 50 ms, what it left in its
//     temporary folder;
//   - after kills: the player killed while it plays a packed module, an import of 2,000
//     files killed while it copies and while it registers, then the player started on that
//     profile: files of the imports tree without a library row, and the staging folders left.
// Goals: no call over 2 s, no write over 64 MB, no answer over 50 ms, no file left behind.
//
//   sync_hostile_inputs_bench [seconds per file in the player (10)]

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <archive.h>
#include <archive_entry.h>
#include <quaven_audio_exports.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "audio_fixtures.h"
#include "persistence/local_db_schema.h"
#include "persistence/track_queries.h"
#include "platform/app_folders.h"
#include "sync/import_staging.h"
#include "sync/local_import.h"

namespace {

namespace fx = qa::fixtures;

constexpr int kPingEveryMs = 200;
constexpr const char* kService = "org.mpris.MediaPlayer2.quaven";

QByteArray bytesOf(const std::vector<uint8_t>& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

int64_t processWritten() {
  std::ifstream in("/proc/self/io");
  for (std::string key; in >> key;) {
    int64_t v = 0;
    in >> v;
    if (key == "wchar:") return v;
  }
  return 0;
}

// Files (and their bytes) below dir, hidden ones included.
std::pair<int, qint64> contentsOf(const QString& dir) {
  int files = 0;
  qint64 bytes = 0;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++files;
    bytes += it.fileInfo().size();
  }
  return {files, bytes};
}

// ---- the crafted files

struct Crafted {
  QString label, path;
};

// RIFF-wrapped MIDI whose first chunk length wraps a 32-bit walk back onto itself.
QByteArray riffMidi() {
  QByteArray b("RIFF\x26\0\0\0RMIDLIST\xF8\xFF\xFF\xFFMThd\0\0\0\x06\0\0\0\x01\0\x60", 34);
  b.resize(46, '\0');
  return b;
}

// A module name, bzip2 inside: gigabytes of zeros in a few kilobytes.
void bzip2Bomb(const QString& path, qint64 unpacked) {
  archive* a = archive_write_new();
  archive_write_set_format_raw(a);
  archive_write_add_filter_bzip2(a);
  archive_write_open_filename(a, QFile::encodeName(path).constData());
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "bomb.xm");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_size(e, unpacked);
  archive_write_header(a, e);
  const std::vector<char> zeros(1 << 20, 0);
  for (qint64 done = 0; done < unpacked; done += qint64(zeros.size()))
    archive_write_data(a, zeros.data(), zeros.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
}

QList<Crafted> craft(const QString& dir) {
  QList<Crafted> out;
  const QString midi = dir + QStringLiteral("/wrap.rmi");
  writeFile(midi, riffMidi());
  out.append({QStringLiteral("RIFF MIDI, chunk length 0xFFFFFFF8"), midi});

  const QString bomb = dir + QStringLiteral("/packed.xm");
  bzip2Bomb(bomb, 4LL << 30);
  out.append(
      {QStringLiteral("packed .xm, 4 GiB of zeros (%1 bytes)").arg(QFileInfo(bomb).size()), bomb});

  const QString wav = dir + QStringLiteral("/tail.wav");
  writeFile(wav, bytesOf(fx::wav({.seconds = 0.15, .sampleRate = 44100})));
  ::truncate(QFile::encodeName(wav).constData(), (2LL << 30) + QFileInfo(wav).size());
  out.append({QStringLiteral("WAV of 26 KB, 2 GiB zero tail"), wav});

  // A million lines naming two modules beside the playlist: 6 MB, under the 8 MB cap.
  writeFile(dir + QStringLiteral("/list/a.mod"), bytesOf(fx::mod()));
  fx::ModSpec other;
  other.title = "Other";
  writeFile(dir + QStringLiteral("/list/b.mod"), bytesOf(fx::mod(other)));
  QByteArray m3u("#EXTM3U\n");
  m3u.reserve(7 << 20);
  for (int i = 0; i < 1000000; ++i) m3u += i % 2 ? "b.mod\n" : "a.mod\n";
  const QString list = dir + QStringLiteral("/list/million.m3u");
  writeFile(list, m3u);
  out.append({QStringLiteral("M3U of 1,000,000 lines (%1 MB)").arg(m3u.size() >> 20), list});
  return out;
}

// ---- in the engine

struct EngineFigures {
  bool played = false;
  double slowestS = 0;
  QString slowestCall;
  qint64 written = 0;
  std::pair<int, qint64> tmpLeft;
};

EngineFigures inTheEngine(const QString& path, const QString& tmp) {
  EngineFigures f;
  const QByteArray p = QFile::encodeName(path);
  const int64_t writtenBefore = processWritten();
  auto timed = [&](const char* name, const std::function<void()>& call) {
    QElapsedTimer t;
    t.start();
    call();
    const double s = t.nsecsElapsed() / 1e9;
    if (s > f.slowestS) {
      f.slowestS = s;
      f.slowestCall = QLatin1String(name);
    }
  };
  timed("can_play", [&] { quaven_can_play(p.constData()); });
  timed("probe", [&] { quaven_probe_subsong_count(p.constData()); });
  bool loaded = false;
  timed("load", [&] { loaded = quaven_load_file(p.constData()) == 0; });
  if (loaded) {
    f.played = true;
    timed("play", [&] { quaven_play(); });
    for (int i = 0; i < 15; ++i) {  // 1.5 s, polled as the player's tick does
      QThread::msleep(100);
      timed("position", [&] { quaven_get_position_seconds(); });
    }
    timed("seek", [&] { quaven_seek_seconds(3.0); });
    QThread::msleep(300);
    timed("seek", [&] { quaven_seek_seconds(60.0); });
    QThread::msleep(300);
    timed("stop", [&] { quaven_stop(); });
    timed("unload", [&] { quaven_unload(); });
  }
  f.written = processWritten() - writtenBefore;
  f.tmpLeft = contentsOf(tmp);
  return f;
}

// ---- in the player

struct Bus {
  std::unique_ptr<QProcess> daemon;
  QString address;
  bool start() {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (exe.isEmpty()) return false;
    daemon = std::make_unique<QProcess>();
    daemon->start(exe, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
    if (!daemon->waitForStarted(5000)) return false;
    while (!daemon->canReadLine() && daemon->waitForReadyRead(5000)) {
    }
    address = QString::fromLocal8Bit(daemon->readLine()).trimmed();
    return !address.isEmpty();
  }
  ~Bus() {
    if (daemon) {
      daemon->kill();
      daemon->waitForFinished(3000);
    }
  }
};

// One user's folders and the player's environment on them.
struct Profile {
  QTemporaryDir root;
  QString tmp;
  QProcessEnvironment env;
  Profile(const QString& busAddress) {
    env = QProcessEnvironment::systemEnvironment();
    for (const auto& [var, name] :
         {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
          std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
          std::pair{"XDG_STATE_HOME", "state"}, std::pair{"XDG_RUNTIME_DIR", "runtime"},
          std::pair{"TMPDIR", "tmp"}}) {
      const QString path = root.filePath(QLatin1String(name));
      QDir().mkpath(path);
      env.insert(QLatin1String(var), path);
    }
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    tmp = root.filePath(QStringLiteral("tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
  }
  QString dataDir() const {
    return root.filePath(QStringLiteral("data/")) + QLatin1String(appfolders::kApplicationName);
  }
};

class Player {
public:
  Player(const Profile& profile, const QString& exe, QDBusConnection bus)
      : profile_(profile), exe_(exe), bus_(std::move(bus)) {}
  ~Player() { stop(); }

  bool start() {
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessEnvironment(profile_.env);
    proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_->setStandardOutputFile(QProcess::nullDevice());
    proc_->start(exe_, {});
    if (!proc_->waitForStarted(10000)) return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
      if (bus_.interface()->isServiceRegistered(QLatin1String(kService))) return true;
      QThread::msleep(100);
    }
    return false;
  }
  bool alive() const { return proc_ && proc_->state() == QProcess::Running; }
  // The process's peak resident memory so far, in MB.
  double peakMb() const {
    QFile f(QStringLiteral("/proc/%1/status").arg(proc_ ? proc_->processId() : 0));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.startsWith("VmHWM:"))
        return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
  }
  // A second launch with the file: it hands the path over and exits.
  bool open(const QString& path) {
    QProcess second;
    second.setProcessEnvironment(profile_.env);
    second.setStandardOutputFile(QProcess::nullDevice());
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(exe_, {path});
    const bool finished = second.waitForFinished(20000);
    if (!finished || second.exitCode() != 0)
      std::fprintf(stderr, "[bench] second launch: %s, exit %d\n",
                   finished ? "finished" : "still running", second.exitCode());
    return finished && second.exitCode() == 0;
  }
  // The answer's time of one status read, in seconds, and the status.
  std::pair<double, QString> ping() {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QLatin1String(kService), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    QElapsedTimer t;
    t.start();
    const QDBusMessage reply = bus_.call(m, QDBus::Block, 60000);
    const double s = t.nsecsElapsed() / 1e9;
    QString status;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      status = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
    return {s, status};
  }
  void stop() {
    if (!proc_ || proc_->state() == QProcess::NotRunning) return;
    proc_->terminate();
    if (!proc_->waitForFinished(15000)) {
      proc_->kill();
      proc_->waitForFinished(5000);
    }
  }
  void kill() {
    if (!proc_) return;
    ::kill(pid_t(proc_->processId()), SIGKILL);
    proc_->waitForFinished(5000);
  }

private:
  const Profile& profile_;
  QString exe_;
  QDBusConnection bus_;
  std::unique_ptr<QProcess> proc_;
};

struct Pings {
  double slowestS = 0;
  int over50 = 0, count = 0;
  bool played = false;
};

Pings pingFor(Player& player, int seconds) {
  Pings p;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < seconds * 1000 && player.alive()) {
    const auto [s, status] = player.ping();
    p.slowestS = std::max(p.slowestS, s);
    p.over50 += s > 0.050;
    ++p.count;
    p.played = p.played || status == QLatin1String("Playing");
    QThread::msleep(kPingEveryMs);
  }
  return p;
}

// ---- imports killed midway

// Files of the imports tree that are music by name and have no track row; the staging
// folders left beside the tree.
std::pair<int, int> orphansOf(const QString& dataDir) {
  const QString root = dataDir + QStringLiteral("/local");
  localdb::MigrationEnv env;
  env.appSupportDir = dataDir;
  localdb::Connection db = localdb::openConnection(dataDir + QStringLiteral("/quaven_local.db"));
  int orphans = 0;
  QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  QStringList music;
  while (it.hasNext()) {
    const QString p = it.next();
    if (localAudioFormatOf(p)) music << p;
  }
  const auto rows = localdb::getTracksForFiles(db.get(), music);
  for (const QString& p : music) orphans += !rows.contains(p);
  const int staging =
      QDir(ImportStaging::stagingRootFor(root)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
  return {orphans, staging};
}

// An import of the folder into the profile, in a child killed once it has copied `copies`
// files, or when it begins to register (copies < 0). What the child finished is on disk.
void importKilled(const QString& dataDir, const QString& folder, int copies) {
  const pid_t child = ::fork();
  if (child == 0) {
    localdb::MigrationEnv env;
    env.appSupportDir = dataDir;
    QDir().mkpath(dataDir);
    localdb::Connection db =
        localdb::openDatabase(dataDir + QStringLiteral("/quaven_local.db"), env);
    LocalImportServices s;
    s.root = dataDir + QStringLiteral("/local");
    s.roots = {dataDir + QStringLiteral("/documents"), dataDir};
    s.runBatch = [&](const std::function<void(sqlite3*)>& batch) {
      localdb::transaction(db.get(), [&] { batch(db.get()); });
    };
    if (copies < 0)
      s.phase = [](LocalOpPhase p, std::optional<int>) {
        if (p == LocalOpPhase::registering) ::kill(::getpid(), SIGKILL);
      };
    else
      s.progress = [copies](int done) {
        if (done == copies) ::kill(::getpid(), SIGKILL);
      };
    LocalImporter(s).importFolder(folder);
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
  QTemporaryDir work;
  const QString engineTmp = work.filePath(QStringLiteral("engine-tmp"));
  QDir().mkpath(engineTmp);
  ::setenv("TMPDIR", QFile::encodeName(engineTmp).constData(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  QCoreApplication app(argc, argv);
  appfolders::applyNames();

  std::printf("making the files...\n");
  std::fflush(stdout);
  const QList<Crafted> files = craft(work.filePath(QStringLiteral("files")));

  std::printf(
      "\nin the engine                              plays  slowest call      written   left in "
      "tmp\n");
  if (quaven_init() != 0) std::printf("  (no audio output: rendering is not measured)\n");
  for (const Crafted& c : files) {
    const EngineFigures f = inTheEngine(c.path, engineTmp);
    std::printf("  %-42s %-5s %-8s %6.3f s %7.1f MB  %d files\n", qPrintable(c.label),
                f.played ? "yes" : "no", qPrintable(f.slowestCall), f.slowestS,
                f.written / 1048576.0, f.tmpLeft.first);
    std::fflush(stdout);
  }
  quaven_uninit();

  const QString exe = QStringLiteral(QUAVEN_EXE);
  Bus bus;
  if (!bus.start()) {
    std::printf("no dbus-daemon: the player is not measured\n");
    return 1;
  }
  QDBusConnection conn = QDBusConnection::connectToBus(bus.address, QStringLiteral("bench"));
  std::printf(
      "\nin the player, each file on a fresh profile  plays  slowest answer  over 50 ms  peak "
      "memory  left in tmp\n");
  for (const Crafted& c : files) {
    Profile profile(bus.address);
    Player player(profile, exe, conn);
    if (!player.start()) {
      std::printf("  %-42s the player did not come up on the bus\n", qPrintable(c.label));
      continue;
    }
    pingFor(player, 1);
    const bool handed = player.open(c.path);
    const Pings p = pingFor(player, seconds);
    const double peak = player.peakMb();
    const auto left = contentsOf(profile.tmp);
    std::printf("  %-42s %-5s %8.1f ms %7d/%-4d %7.0f MB  %d files, %.1f MB%s%s\n",
                qPrintable(c.label), p.played ? "yes" : "no", p.slowestS * 1000, p.over50, p.count,
                peak, left.first, left.second / 1048576.0, handed ? "" : "  (hand-over failed)",
                player.alive() ? "" : "  (the player died)");
    std::fflush(stdout);
    if (&c == &files[1]) {
      // Killed while it has the packed module: nothing of it stays in the temporary folder.
      player.open(c.path);
      QThread::msleep(500);
      player.kill();
      const auto killed = contentsOf(profile.tmp);
      std::printf("  %-42s %d files, %.1f MB left in tmp\n", "  killed right after opening it",
                  killed.first, killed.second / 1048576.0);
    }
  }

  // Imports killed midway, then the player started on that profile (it sweeps at start).
  std::printf(
      "\nimports of 2,000 files killed midway       files without a row  staging folders\n");
  const QString folder = work.filePath(QStringLiteral("Two thousand"));
  for (int i = 0; i < 2000; ++i) {
    fx::ModSpec spec;
    spec.title = "Kill " + std::to_string(i);
    writeFile(folder + QStringLiteral("/%1/t%2.mod").arg(i / 100).arg(i), bytesOf(fx::mod(spec)));
  }
  const struct {
    const char* label;
    int copies;
  } kills[] = {{"killed with 500 copied", 500},
               {"killed with 1,500 copied", 1500},
               {"killed as it registers", -1}};
  for (const auto& k : kills) {
    Profile profile(bus.address);
    const QString dataDir = profile.dataDir();
    {
      // A first start of its own: its one-time data reset runs before the import.
      Player first(profile, exe, conn);
      first.start();
    }
    importKilled(dataDir, folder, k.copies);
    const auto before = orphansOf(dataDir);
    Player player(profile, exe, conn);
    const bool up = player.start();
    QThread::msleep(3000);  // the sweep runs in the background
    player.stop();
    const auto after = orphansOf(dataDir);
    std::printf("  %-42s %5d -> %-5d %10d -> %d%s\n", k.label, before.first, after.first,
                before.second, after.second, up ? "" : "  (the player did not start)");
    std::fflush(stdout);
  }
  return 0;
}
