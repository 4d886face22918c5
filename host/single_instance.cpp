#include "single_instance.h"

#include "platform/app_log.h"

#include "opened_paths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kMagic[4] = {'Q', 'V', 'N', '1'};
constexpr qsizetype kHeaderBytes = 8;
constexpr qsizetype kMaxMessageBytes =
    kHeaderBytes + qsizetype(SingleInstance::kMaxPaths) * (4 + SingleInstance::kMaxPathBytes);

bool samePeerUser(QLocalSocket* socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  const auto fd = socket->socketDescriptor();
  if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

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

SingleInstance::~SingleInstance() = default;

namespace {

QString profileFolder() {
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

}  // namespace

// Beside the profile's folder, not in it: the folder itself may still have to be moved
// into place (folders of an earlier build) once the lock is held.
QString SingleInstance::defaultLockPath() {
  const QString profile = profileFolder();
  QDir().mkpath(QFileInfo(profile).absolutePath());
  return profile + QStringLiteral(".lock");
}

QString SingleInstance::defaultSocketPath() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  const QByteArray profile =
      QCryptographicHash::hash(profileFolder().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
  return QDir(dir).filePath(
      QStringLiteral("quaven-%1-%2.sock").arg(::geteuid()).arg(QString::fromLatin1(profile)));
}

bool SingleInstance::tryBecomePrimary() {
  if (server_) return true;
  if (!lock_.tryLock(0)) return false;
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock is ours, so a socket file left there belongs to a dead player.
  QLocalServer::removeServer(socketPath_);
  if (!server->listen(socketPath_)) {
    logLine(logHost(), QStringLiteral("[single-instance] cannot listen: ") + server->errorString());
    delete server;
    return true;  // we hold the lock: run, just without hand-over
  }
  server_ = server;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serveConnection(socket);
  });
  return true;
}

void SingleInstance::serveConnection(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  if (!samePeerUser(socket)) {
    logLine(logHost(), "[single-instance] refused a connection from another user");
    socket->abort();
    socket->deleteLater();
    return;
  }
  auto buffer = std::make_shared<QByteArray>();
  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);
  auto answer = [socket, timer](char verdict) {
    timer->stop();
    socket->write(&verdict, 1);
    socket->flush();
    socket->disconnectFromServer();
  };
  connect(timer, &QTimer::timeout, socket, [socket] {
    logLine(logHost(), "[single-instance] hand-over timed out");
    socket->abort();
    socket->deleteLater();
  });
  timer->start(kTimeoutMs);
  connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer, answer] {
    if (socket->property("answered").toBool()) {
      socket->readAll();
      return;
    }
    buffer->append(socket->read(kMaxMessageBytes + 1 - buffer->size()));
    bool complete = false;
    const auto paths = decode(*buffer, &complete);
    if (!paths && (complete || buffer->size() > kMaxMessageBytes)) {
      logLine(logHost(), "[single-instance] refused a malformed or oversized hand-over");
      socket->setProperty("answered", true);
      answer('R');
      return;
    }
    if (!paths) return;  // wait for the rest
    socket->setProperty("answered", true);
    answer('A');
    emit pathsReceived(*paths);
  });
}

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
    if (len == 0 || len > quint32(kMaxPathBytes)) return refuse();
    at += 4;
    if (data.size() - at < qsizetype(len)) return std::nullopt;
    const QByteArray bytes = data.mid(at, len);
    at += len;
    raw.append(QString::fromUtf8(bytes));
  }
  if (at != data.size()) return refuse();
  if (complete) *complete = true;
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
  finishHandOver(false, false);
  outgoing_ = encode(paths);
  deadline_ = QDateTime::currentMSecsSinceEpoch() + kTimeoutMs;
  client_ = new QLocalSocket(this);
  connect(client_, &QLocalSocket::connected, this, [this] { client_->write(outgoing_); });
  connect(client_, &QLocalSocket::readyRead, this,
          [this] { finishHandOver(client_->read(1) == "A"); });
  connect(client_, &QLocalSocket::errorOccurred, this,
          [this](QLocalSocket::LocalSocketError error) {
            const bool notListening = error == QLocalSocket::ServerNotFoundError ||
                                      error == QLocalSocket::ConnectionRefusedError;
            // The running player may still be starting its listener.
            if (notListening && QDateTime::currentMSecsSinceEpoch() < deadline_)
              QTimer::singleShot(100, this, &SingleInstance::tryConnect);
            else
              finishHandOver(false);
          });
  QTimer::singleShot(kTimeoutMs, client_, [this] { finishHandOver(false); });
  tryConnect();
}

void SingleInstance::tryConnect() {
  if (client_ && client_->state() == QLocalSocket::UnconnectedState)
    client_->connectToServer(socketPath_);
}

void SingleInstance::finishHandOver(bool accepted, bool notify) {
  if (!client_) return;
  QLocalSocket* client = client_;
  client_ = nullptr;
  client->disconnect(this);
  client->abort();
  client->deleteLater();
  if (notify) emit handOverFinished(accepted);
}
