#include "playback/queue_persistence.h"
#include "platform/app_log.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <fcntl.h>
#include <unistd.h>

QueuePersistence::QueuePersistence(const QString& dir, int coalesceMs) : dir_(dir) {
  writer_.setMaxThreadCount(1);
  timer_.setSingleShot(true);
  timer_.setInterval(coalesceMs);
  connect(&timer_, &QTimer::timeout, this, &QueuePersistence::startWrite);
  QDir().mkpath(dir_);
  if (QFile::exists(flagPath())) {
    crashedDuringLoad_ = true;
    logLine(logPlayback(),
            QStringLiteral("[queue-persist] previous session crashed during a track load — queue "
                           "restore skipped (safe launch)"));
    if (!QFile::remove(flagPath()))
      logLine(logPlayback(), QStringLiteral("[queue-persist] init: cannot delete ") + flagPath());
  }
}

QueuePersistence::~QueuePersistence() { flush(); }

QString QueuePersistence::queuePath() const { return dir_ + QStringLiteral("/queue_state.json"); }
QString QueuePersistence::flagPath() const { return dir_ + QStringLiteral("/loading.flag"); }

void QueuePersistence::save(const QJsonObject& state) {
  save([state] { return state; });
}

void QueuePersistence::save(std::function<QJsonObject()> build) {
  pending_ = std::move(build);
  if (!timer_.isActive()) timer_.start();
}

void QueuePersistence::startWrite() {
  timer_.stop();
  if (!pending_) return;
  // The builder holds copies of shared data: the writer gets its own references.
  std::function<QJsonObject()> build = std::move(*pending_);
  pending_.reset();
  const QString path = queuePath();
  writer_.start([build = std::move(build), path] {
    writeAtomically(path, QJsonDocument(build()).toJson(QJsonDocument::Compact));
  });
}

void QueuePersistence::flush() {
  startWrite();
  writer_.waitForDone();
}

bool QueuePersistence::writeAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] save: ") + f.errorString());
    return false;
  }
  if (f.write(bytes) != bytes.size()) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] save: ") + f.errorString());
    f.cancelWriting();
    return false;
  }
  f.flush();
  ::fsync(f.handle());  // the rename must never publish a file whose bytes are still in flight
  if (!f.commit()) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] save: ") + f.errorString());
    return false;
  }
  return true;
}

std::optional<QJsonObject> QueuePersistence::load() const {
  QFile f(queuePath());
  if (!f.exists()) return std::nullopt;
  if (!f.open(QIODevice::ReadOnly)) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] load: ") + f.errorString());
    return std::nullopt;
  }
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  if (err.error != QJsonParseError::NoError) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] load: ") + err.errorString());
    return std::nullopt;
  }
  if (!doc.isObject()) return std::nullopt;
  return doc.object();
}

void QueuePersistence::clear() {
  timer_.stop();
  pending_.reset();
  writer_.waitForDone();
  QFile::remove(queuePath());
}

void QueuePersistence::markLoading(const QString& enginePath) {
  const QByteArray path = QFile::encodeName(flagPath());
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const QByteArray bytes = enginePath.toUtf8();
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n <= 0) break;
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
}

void QueuePersistence::clearLoading() { QFile::remove(flagPath()); }
