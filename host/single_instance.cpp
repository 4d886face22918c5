/*
 * Decides by a lock file which launch runs as the player, and carries a later launch's paths to it
 * over a Unix socket. The lock holder listens, and each accepted peer gets a Connection that
 * collects bytes until decode gives a verdict, answers and closes. On the other side handOver
 * encodes the paths, tryConnect repeats until the listener is there, pumpHandOver writes, and the
 * reader notifier waits for the answer. Every way out of a hand-over goes through finishHandOver.
 * Sockets are non-blocking, and timers bound both sides.
 */
#include "single_instance.h"

#include "platform/app_log.h"

#include "opened_paths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kMagic[4] = {'Q', 'V', 'N', '1'};
constexpr qsizetype kHeaderBytes = 8;
// The largest message decode can accept: 8 + 512 * (4 + 4096) = 2,099,208 bytes.
constexpr qsizetype kMaxMessageBytes =
    kHeaderBytes + qsizetype(SingleInstance::kMaxPaths) * (4 + SingleInstance::kMaxPathBytes);
constexpr int kRetryMs = 100;

// The kernel supplies the peer's user id, so the peer cannot state it itself. A failed query
// counts as another user.
bool samePeerUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

std::optional<sockaddr_un> addressOf(const QByteArray& path) {
  sockaddr_un addr{};
  // A path that exactly fills sun_path is refused as well, because the zeroed structure must keep
  // at least one byte as the terminator.
  if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path) return std::nullopt;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  return addr;
}

int newSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// The caller must have checked that four bytes are there from `at` on.
quint32 readU32(const QByteArray& data, qsizetype at) {
  return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData() + at));
}

void appendU32(QByteArray& out, quint32 value) {
  uchar be[4];
  qToBigEndian(value, be);
  out.append(reinterpret_cast<const char*>(be), 4);
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QString lockPath, QObject* parent)
    : QObject(parent),
      socketPath_(std::move(socketPath)),
      lock_(lockPath.isEmpty() ? socketPath_ + QStringLiteral(".lock") : lockPath) {
  // A lock left by a process that died is taken over; age alone never is.
  lock_.setStaleLockTime(0);
}

namespace {

QString profileFolder() {
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

}  // namespace

// Beside the profile's folder, not in it: the folder itself may still have to be moved
// into place (folders of an earlier build) once the lock is held.
QString SingleInstance::defaultLockPath() {
  // The parent folder has to exist before the lock file can be created in it. A profile at /data/p
  // gives the lock /data/p.lock.
  const QString profile = profileFolder();
  QDir().mkpath(QFileInfo(profile).absolutePath());
  return profile + QStringLiteral(".lock");
}

QString SingleInstance::defaultSocketPath() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  // Twelve hex digits of the hash tell profiles apart and keep the name short whatever the
  // folder's length, as a socket address has little room. For user 1000 the file name is 29
  // characters.
  const QByteArray profile =
      QCryptographicHash::hash(profileFolder().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
  return QDir(dir).filePath(
      QStringLiteral("quaven-%1-%2.sock").arg(::geteuid()).arg(QString::fromLatin1(profile)));
}

// One accepted peer: reads one message, answers one byte and hangs up.
class SingleInstance::Connection : public QObject {
public:
  // The owner is the parent, so connections still open are closed when it is destroyed. The timer
  // runs from the accept and is not restarted by incoming data, so a slow sender cannot hold the
  // connection longer.
  Connection(int fd, SingleInstance* owner) : QObject(owner), owner_(owner), fd_(fd) {
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
      logLine(logHost(), "[single-instance] hand-over timed out");
      close();
    });
    timer_->start(kTimeoutMs);
  }
  ~Connection() override {
    delete notifier_;
    ::close(fd_);
  }

private:
  void onReadable() {
    if (closed_) return;
    for (;;) {
      char chunk[64 * 1024];
      // One byte more than the largest message may be read, which is enough to notice an oversized
      // one while keeping the buffer bounded.
      const qsizetype room =
          std::min<qsizetype>(sizeof chunk, kMaxMessageBytes + 1 - buffer_.size());
      const ssize_t n = ::recv(fd_, chunk, size_t(room), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) return close();  // the peer left before a whole message
      buffer_.append(chunk, n);
      bool complete = false;
      // Decoding starts over from the first byte after each chunk. No paths and `complete` false
      // means that more input is needed, and the loop reads on until the socket is empty.
      const auto paths = decode(buffer_, &complete);
      if (!paths && (complete || buffer_.size() > kMaxMessageBytes)) {
        logLine(logHost(), "[single-instance] refused a malformed or oversized hand-over");
        return answer('R');
      }
      if (paths) {
        // The answer goes out first, so the other launch does not wait for the slots of
        // pathsReceived. close only schedules the deletion, which keeps this object valid for the
        // emit.
        answer('A');
        emit owner_->pathsReceived(*paths);
        return;
      }
    }
  }
  void answer(char verdict) {
    ::send(fd_, &verdict, 1, MSG_NOSIGNAL);
    close();
  }
  void close() {
    // The object lives until the event loop deletes it, and the flag stops a late notifier call
    // from reading again.
    closed_ = true;
    notifier_->setEnabled(false);
    timer_->stop();
    deleteLater();
  }

  SingleInstance* owner_;
  int fd_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* timer_ = nullptr;
  QByteArray buffer_;
  bool closed_ = false;
};

// The launch that hands over: one connection, the message written as the socket takes it,
// then the one-byte answer.
struct SingleInstance::Client : QObject {
  int fd = -1;
  qsizetype written = 0;
  QSocketNotifier* reader = nullptr;
  QSocketNotifier* writer = nullptr;
  ~Client() override {
    // The notifiers go before the descriptor they watch is closed.
    delete reader;
    delete writer;
    if (fd >= 0) ::close(fd);
  }
};

bool SingleInstance::tryBecomePrimary() {
  if (listenFd_ >= 0) return true;
  // Does not wait: a lock held by a running player means at once that this launch should hand
  // over.
  if (!lock_.tryLock(0)) return false;
  if (!listen()) return true;  // we hold the lock: run, just without hand-over
  listenNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
  connect(listenNotifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
  return true;
}

// The socket is made in a folder only the user may enter and then moved into place, so it
// is never reachable with wider permissions than the owner's. The lock is ours, so a socket
// file already there belongs to a player that died.
bool SingleInstance::listen() {
  const QByteArray path = QFile::encodeName(socketPath_);
  // Next to the final path, so both are on one file system and the rename below can work.
  QByteArray folder =
      QFile::encodeName(QFileInfo(socketPath_).absolutePath()) + "/.quaven-socket-XXXXXX";
  const auto fail = [](const char* what) {
    logLine(logHost(), QStringLiteral("[single-instance] cannot listen: %1: %2")
                           .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))));
    return false;
  };
  const auto target = addressOf(path);
  if (!target) return fail("socket path too long");
  if (!::mkdtemp(folder.data())) return fail("mkdtemp");
  const QByteArray staged = folder + "/s";
  const auto stagedAddr = addressOf(staged);
  const int fd = newSocket();
  // The socket is already listening when it gets its public name, so a launch that finds it there
  // can connect. Each step runs only if the one before it succeeded.
  bool ok = stagedAddr && fd >= 0 &&
            ::bind(fd, reinterpret_cast<const sockaddr*>(&*stagedAddr), sizeof *stagedAddr) == 0 &&
            ::chmod(staged.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(fd, 16) == 0;
  if (ok) {
    ::unlink(path.constData());
    ok = ::rename(staged.constData(), path.constData()) == 0;
  }
  // The clean-up calls may overwrite errno, and the log line should name the step that failed.
  // After a successful rename the staged name is gone and only the folder is left to remove.
  const int error = errno;
  ::unlink(staged.constData());
  ::rmdir(folder.constData());
  if (!ok) {
    if (fd >= 0) ::close(fd);
    errno = error;
    return fail("bind");
  }
  listenFd_ = fd;
  return true;
}

SingleInstance::~SingleInstance() {
  finishHandOver(false, false);
  // An instance that does not listen must leave the socket file alone, as it may belong to the
  // running player.
  if (listenFd_ < 0) return;
  delete listenNotifier_;
  ::close(listenFd_);
  ::unlink(QFile::encodeName(socketPath_).constData());
}

void SingleInstance::acceptPending() {
  // Takes all waiting connections in one go. A peer that gave up while queued is skipped, since
  // others may be behind it.
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (!samePeerUser(fd)) {
      logLine(logHost(), "[single-instance] refused a connection from another user");
      ::close(fd);
      continue;
    }
    new Connection(fd, this);
  }
}

// One path "/a" gives 14 bytes: magic 4, count 4, length 4, path 2. An empty list is a valid
// message of 8 bytes.
QByteArray SingleInstance::encode(const QStringList& paths) {
  QByteArray out(kMagic, 4);
  appendU32(out, quint32(paths.size()));
  for (const QString& p : paths) {
    const QByteArray utf8 = p.toUtf8();
    appendU32(out, quint32(utf8.size()));
    out.append(utf8);
  }
  return out;
}

// `complete` set to true without paths means that more bytes cannot repair the message. For
// example "QV" is still incomplete, while "QX" is refused after two bytes.
std::optional<QStringList> SingleInstance::decode(const QByteArray& data, bool* complete) {
  if (complete) *complete = false;
  if (data.size() < kHeaderBytes) {
    // A wrong magic is known as soon as its bytes are there.
    if (!QByteArray(kMagic, 4).startsWith(data.left(4)) && complete) *complete = true;
    return std::nullopt;
  }
  auto refuse = [complete]() -> std::optional<QStringList> {
    if (complete) *complete = true;
    return std::nullopt;
  };
  if (!data.startsWith(QByteArray(kMagic, 4))) return refuse();
  const quint32 count = readU32(data, 4);
  if (count > quint32(kMaxPaths)) return refuse();
  QStringList raw;
  qsizetype at = kHeaderBytes;
  for (quint32 i = 0; i < count; ++i) {
    if (data.size() - at < 4) return std::nullopt;
    const quint32 len = readU32(data, at);
    // Checked before waiting for the bytes, so a huge length is refused at once instead of being
    // collected.
    if (len == 0 || len > quint32(kMaxPathBytes)) return refuse();
    at += 4;
    if (data.size() - at < qsizetype(len)) return std::nullopt;
    const QByteArray bytes = data.mid(at, len);
    at += len;
    raw.append(QString::fromUtf8(bytes));
  }
  // Bytes after the last path make the whole message invalid.
  if (at != data.size()) return refuse();
  if (complete) *complete = true;
  // Paths are checked only once the message is whole. One that fails is dropped alone and the rest
  // are kept, so the result may be empty and still count as accepted.
  QStringList accepted;
  for (const QString& p : raw) {
    if (auto ok = OpenedPaths::accept(p))
      accepted.append(*ok);
    else
      logLine(logHost(), "[single-instance] dropped a path that is not an absolute regular file");
  }
  return accepted;
}

void SingleInstance::handOver(const QStringList& paths) {
  // A hand-over still running is dropped without a signal; only the new one reports its outcome.
  finishHandOver(false, false);
  outgoing_ = encode(paths);
  deadline_ = QDateTime::currentMSecsSinceEpoch() + kTimeoutMs;
  client_.reset(new Client);
  // Limits the whole hand-over, including the wait for an answer. The pointer is compared because
  // a finished client lives on until the event loop deletes it, and its timer must not end a newer
  // hand-over.
  QTimer::singleShot(kTimeoutMs, client_.get(), [this, c = client_.get()] {
    if (client_.get() == c) finishHandOver(false);
  });
  tryConnect();
}

void SingleInstance::tryConnect() {
  if (!client_ || client_->fd >= 0) return;
  const auto addr = addressOf(QFile::encodeName(socketPath_));
  const int fd = newSocket();
  if (!addr || fd < 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    // Saved before close can change it. Besides a missing or dead socket, EAGAIN from a full queue
    // of connections is worth another try, every 100 ms until the deadline.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    // The running player may still be starting its listener.
    const bool notListening = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
    if (addr && notListening && QDateTime::currentMSecsSinceEpoch() < deadline_)
      QTimer::singleShot(kRetryMs, client_.get(), [this, c = client_.get()] {
        if (client_.get() == c) tryConnect();
      });
    else
      finishHandOver(false);
    return;
  }
  client_->fd = fd;
  client_->reader = new QSocketNotifier(fd, QSocketNotifier::Read, client_.get());
  connect(client_->reader, &QSocketNotifier::activated, this, [this] {
    if (!client_) return;
    char verdict = 0;
    const ssize_t n = ::recv(client_->fd, &verdict, 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // A refusal, a hang-up without an answer and a read error all count as failure.
    finishHandOver(n == 1 && verdict == 'A');
  });
  client_->writer = new QSocketNotifier(fd, QSocketNotifier::Write, client_.get());
  connect(client_->writer, &QSocketNotifier::activated, this, &SingleInstance::pumpHandOver);
  pumpHandOver();
}

void SingleInstance::pumpHandOver() {
  if (!client_ || client_->fd < 0) return;
  // Continues after the bytes already taken: if the socket took 1,000 of 3,000, the next send
  // starts at offset 1,000.
  while (client_->written < outgoing_.size()) {
    const ssize_t n = ::send(client_->fd, outgoing_.constData() + client_->written,
                             size_t(outgoing_.size() - client_->written), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the writer wakes us
    // Hung up: an answer it left is still read; without one the hand-over failed.
    if (n < 0) return client_->writer->setEnabled(false);
    client_->written += n;
  }
  // A writable socket would otherwise keep waking the event loop while the answer is awaited.
  client_->writer->setEnabled(false);
}

// The first call takes client_ away and later ones return at once, so a hand-over reports at most
// one outcome even if the timeout and the answer come close together.
void SingleInstance::finishHandOver(bool accepted, bool notify) {
  if (!client_) return;
  // Not deleted here: this may run inside one of the client's own notifiers.
  Client* client = client_.release();
  if (client->reader) client->reader->setEnabled(false);
  if (client->writer) client->writer->setEnabled(false);
  client->disconnect(this);
  client->deleteLater();
  if (notify) emit handOverFinished(accepted);
}
