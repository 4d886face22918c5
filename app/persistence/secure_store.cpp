/*
 * Stores credentials by key in a map, a private JSON file or the system keyring. The keyring store
 * runs QtKeychain jobs as coroutines and sorts their results into outcomes that decide the next
 * step. The first sign of a missing keyring sets keyringDead_, and from then on that object uses
 * its file store alone. While the keyring works, a successful write removes the file's copy and a
 * read that misses moves an entry over from the file, which keeps old copies from returning.
 */
#include "persistence/secure_store.h"
#include "persistence/job_wait.h"
#include "platform/app_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// None of its coroutines waits for anything. Reading an absent key succeeds with an empty value,
// like the other stores.
class MemorySecureStore final : public SecureStore {
public:
  QCoro::Task<SecureResult> read(QString key) override {
    co_return SecureResult{true, map_.value(key), {}};
  }
  QCoro::Task<SecureResult> write(QString key, QString value) override {
    map_.insert(key, value);
    co_return SecureResult{};
  }
  QCoro::Task<SecureResult> remove(QString key) override {
    map_.remove(key);
    co_return SecureResult{};
  }

private:
  QHash<QString, QString> map_;
};

}  // namespace

// ---------------------------------------------------------------- FileSecureStore

FileSecureStore::FileSecureStore(QString path) : path_(std::move(path)) {}

bool FileSecureStore::load(QHash<QString, QString>& out, QString& error) const {
  QFile f(path_);
  // A missing file is an empty store, so the first write can start from nothing.
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    error = f.errorString();
    return false;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  // Failing here stops writeNow and removeNow before they save, so a damaged file is not replaced
  // by one holding just the new entry.
  if (!doc.isObject()) {
    error = QStringLiteral("unreadable credential file");
    return false;
  }
  const QJsonObject o = doc.object();
  for (auto it = o.begin(); it != o.end(); ++it) out.insert(it.key(), it.value().toString());
  return true;
}

// Writes the complete set of entries; whatever is missing from the hash is gone from the file
// afterwards.
bool FileSecureStore::save(const QHash<QString, QString>& entries, QString& error) const {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QJsonObject o;
  for (auto it = entries.begin(); it != entries.end(); ++it) o.insert(it.key(), it.value());
  const QByteArray data = QJsonDocument(o).toJson(QJsonDocument::Compact);
  // Created 0600 from the first byte (QSaveFile would briefly use the umask's mode),
  // then renamed over the old file so a crash never leaves half a file.
  const QByteArray tmp = QFile::encodeName(path_ + ".tmp");
  // The mode given to open applies just when the file is created. A .tmp left by an earlier run
  // would keep its old mode, which is why fchmod sets it again before data is written. O_TRUNC
  // drops such a file's old content.
  const int fd =
      ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  qint64 done = 0;
  // write may take fewer bytes than offered. If 60 of 100 go out, the next round starts at offset
  // 60 with 40 left.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
    if (n < 0) {
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      // The message is taken before close and unlink, which can change errno.
      error = QString::fromLocal8Bit(std::strerror(errno));
      ::close(fd);
      ::unlink(tmp.constData());
      return false;
    }
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
  // Temporary and final file share a folder, so rename swaps them in one step. It comes after
  // fsync and close so that the new name does not appear ahead of its data.
  if (::rename(tmp.constData(), QFile::encodeName(path_).constData()) != 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(tmp.constData());
    return false;
  }
  return true;
}

SecureResult FileSecureStore::readNow(const QString& key) const {
  QHash<QString, QString> entries;
  QString error;
  if (!load(entries, error)) return SecureResult::failure(error);
  return {true, entries.value(key), {}};
}

// Loads the whole file first, because save replaces it and the other entries must be carried over.
SecureResult FileSecureStore::writeNow(const QString& key, const QString& value) {
  QHash<QString, QString> entries;
  QString error;
  if (!load(entries, error)) return SecureResult::failure(error);
  entries.insert(key, value);
  if (!save(entries, error)) return SecureResult::failure(error);
  return {};
}

SecureResult FileSecureStore::removeNow(const QString& key) {
  QHash<QString, QString> entries;
  QString error;
  if (!load(entries, error)) return SecureResult::failure(error);
  // An absent key counts as removed, and the file is left untouched.
  if (!entries.remove(key)) return {};
  // With the last entry gone the file itself is deleted instead of being saved as an empty object.
  if (entries.isEmpty()) {
    if (QFile::exists(path_) && !QFile::remove(path_))
      return SecureResult::failure("cannot remove credential file");
    return {};
  }
  if (!save(entries, error)) return SecureResult::failure(error);
  return {};
}

// The coroutine forms do their file work directly, without suspending.
QCoro::Task<SecureResult> FileSecureStore::read(QString key) { co_return readNow(key); }
QCoro::Task<SecureResult> FileSecureStore::write(QString key, QString value) {
  co_return writeNow(key, value);
}
QCoro::Task<SecureResult> FileSecureStore::remove(QString key) { co_return removeNow(key); }

// ---------------------------------------------------------------- KeychainSecureStore

KeychainSecureStore::KeychainSecureStore(QString service, QString fallbackPath, int timeoutMs)
    : service_(std::move(service)), fallback_(std::move(fallbackPath)), timeoutMs_(timeoutMs) {}

// Nothing resets the flag, so the switch lasts as long as this object, and the reason is logged
// once.
void KeychainSecureStore::markNoKeyring(const QString& why) {
  if (keyringDead_) return;
  keyringDead_ = true;
  logLine(logPersistence(), "[SecureStore] no keyring (" + why + "); using the private file");
}

namespace {
// Starts the job and waits for its end or the time-out, which gives nullopt. A returned job is
// already due to delete itself through the event loop, so the caller must read it before its next
// co_await.
template <typename JobT>
QCoro::Task<std::optional<QKeychain::Job*>> runJob(JobT* job, int timeoutMs) {
  job->setAutoDelete(true);  // a timed-out job cleans up whenever it ends
  QKeychain::Job* base = job;
  // Set up before start, so that a job finishing at once is still noticed.
  JobWait<QKeychain::Job> finished(base, &QKeychain::Job::finished,
                                   std::chrono::milliseconds(timeoutMs));
  job->start();
  // The job would start from the event loop, after the window's first layout (the read
  // at start-up then waits for that); started now, the keyring answers meanwhile.
  QCoreApplication::sendPostedEvents(job, QEvent::MetaCall);
  QKeychain::Job* done = co_await finished;
  // The job may still be running and deletes itself later, so no pointer to it is handed out.
  if (!done) co_return std::nullopt;
  co_return done;
}

// Decides between falling back to the file and reporting a failure. Errors outside this list, such
// as denied access, become Failed and do not switch stores.
bool meansNoKeyring(QKeychain::Error e) {
  return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented ||
         e == QKeychain::OtherError;
}
}  // namespace

// key is a reference, so the caller must keep the string alive until this task ends; the public
// coroutines do so by taking it by value and awaiting the task.
QCoro::Task<KeychainSecureStore::JobResult> KeychainSecureStore::runRead(const QString& key) {
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(key);
  const auto done = co_await runJob(job, timeoutMs_);
  // A time-out counts as no keyring, so later calls go straight to the file and do not wait again.
  if (!done) co_return JobResult{Outcome::NoKeyring, {}, QStringLiteral("keyring timed out")};
  auto* j = static_cast<QKeychain::ReadPasswordJob*>(*done);
  if (j->error() == QKeychain::NoError) co_return JobResult{Outcome::Ok, j->textData(), {}};
  // Kept apart from errors because read then looks for the entry in the file.
  if (j->error() == QKeychain::EntryNotFound) co_return JobResult{Outcome::NotFound, {}, {}};
  co_return JobResult{
      meansNoKeyring(j->error()) ? Outcome::NoKeyring : Outcome::Failed, {}, j->errorString()};
}

QCoro::Task<KeychainSecureStore::JobResult> KeychainSecureStore::runWrite(const QString& key,
                                                                          const QString& value) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key);
  job->setTextData(value);
  const auto done = co_await runJob(job, timeoutMs_);
  if (!done) co_return JobResult{Outcome::NoKeyring, {}, QStringLiteral("keyring timed out")};
  auto* j = *done;
  if (j->error() == QKeychain::NoError) co_return JobResult{Outcome::Ok, {}, {}};
  co_return JobResult{
      meansNoKeyring(j->error()) ? Outcome::NoKeyring : Outcome::Failed, {}, j->errorString()};
}

QCoro::Task<KeychainSecureStore::JobResult> KeychainSecureStore::runDelete(const QString& key) {
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  const auto done = co_await runJob(job, timeoutMs_);
  if (!done) co_return JobResult{Outcome::NoKeyring, {}, QStringLiteral("keyring timed out")};
  auto* j = *done;
  // An entry that is already absent is the wanted end state, so it counts as success.
  if (j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound)
    co_return JobResult{Outcome::Ok, {}, {}};
  co_return JobResult{
      meansNoKeyring(j->error()) ? Outcome::NoKeyring : Outcome::Failed, {}, j->errorString()};
}

// Asks the keyring first. A failure is reported without consulting the file, a miss checks the
// file for an entry to move, and a missing keyring falls through to the file read at the end.
QCoro::Task<SecureResult> KeychainSecureStore::read(QString key) {
  if (!keyringDead_) {
    const JobResult r = co_await runRead(key);
    if (r.outcome == Outcome::Ok) co_return SecureResult{true, r.value, {}};
    if (r.outcome == Outcome::Failed) co_return SecureResult::failure(r.error);
    if (r.outcome == Outcome::NotFound) {
      // An entry kept in the file during a run without keyring moves into the keyring.
      const SecureResult f = fallback_.readNow(key);
      // An empty value means the file has no such entry, so there is nothing to move.
      if (f.ok && !f.value.isEmpty()) {
        const JobResult w = co_await runWrite(key, f.value);
        // The file's copy goes once the keyring holds the entry. If that write fails the copy
        // stays, and the value is returned either way.
        if (w.outcome == Outcome::Ok) fallback_.removeNow(key);
      }
      co_return SecureResult{true, f.ok ? f.value : QString(), {}};
    }
    markNoKeyring(r.error);
  }
  co_return fallback_.readNow(key);
}

QCoro::Task<SecureResult> KeychainSecureStore::write(QString key, QString value) {
  if (!keyringDead_) {
    const JobResult r = co_await runWrite(key, value);
    if (r.outcome == Outcome::Ok) {
      // A copy left here would be out of date, and read would bring it back once the keyring entry
      // was missing.
      fallback_.removeNow(key);
      co_return SecureResult{};
    }
    // The value is not put in the file in this case; the caller gets the error.
    if (r.outcome == Outcome::Failed) co_return SecureResult::failure(r.error);
    markNoKeyring(r.error);
  }
  co_return fallback_.writeNow(key, value);
}

// Clears both places even after a keyring failure, since a copy left in the file would be moved
// back into the keyring by a later read. A missing keyring is no error here.
QCoro::Task<SecureResult> KeychainSecureStore::remove(QString key) {
  SecureResult result;
  if (!keyringDead_) {
    const JobResult r = co_await runDelete(key);
    if (r.outcome == Outcome::Failed) result = SecureResult::failure(r.error);
    if (r.outcome == Outcome::NoKeyring) markNoKeyring(r.error);
  }
  const SecureResult f = fallback_.removeNow(key);
  // The keyring's error takes precedence; the file's is reported when the keyring part went well.
  if (result.ok && !f.ok) result = f;
  co_return result;
}

// ---------------------------------------------------------------- factories

std::unique_ptr<SecureStore> SecureStore::openDefault() {
  // The service name and the file path locate existing entries, so changing either one loses sight
  // of them.
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return std::make_unique<KeychainSecureStore>(QStringLiteral("quaven"), dir + "/credentials.json");
}

std::unique_ptr<SecureStore> SecureStore::inMemory() {
  return std::make_unique<MemorySecureStore>();
}
