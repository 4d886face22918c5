#pragma once
// SecureStore: the credential store for the account id and bearer token. The keyring
// store talks to the Secret Service through QtKeychain with a time-out; when no keyring
// answers, it keeps the entries in a file readable by the user alone (0600) in the app's
// data folder, never in the preferences. UI thread; every call answers asynchronously.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <memory>

struct SecureResult {
  bool ok = true;
  QString value;  // read: empty when the entry is absent
  QString error;
  static SecureResult failure(const QString& e) { return {false, {}, e}; }
};

class SecureStore {
public:
  virtual ~SecureStore() = default;
  virtual QCoro::Task<SecureResult> read(QString key) = 0;
  virtual QCoro::Task<SecureResult> write(QString key, QString value) = 0;
  virtual QCoro::Task<SecureResult> remove(QString key) = 0;

  static std::unique_ptr<SecureStore> openDefault();
  static std::unique_ptr<SecureStore> inMemory();
};

// Entries in one private file; the keyring store's fallback.
class FileSecureStore : public SecureStore {
public:
  explicit FileSecureStore(QString path);
  QCoro::Task<SecureResult> read(QString key) override;
  QCoro::Task<SecureResult> write(QString key, QString value) override;
  QCoro::Task<SecureResult> remove(QString key) override;
  // Synchronous forms (the coroutine forms wrap them).
  SecureResult readNow(const QString& key) const;
  SecureResult writeNow(const QString& key, const QString& value);
  SecureResult removeNow(const QString& key);
  const QString& path() const { return path_; }

private:
  bool load(QHash<QString, QString>& out, QString& error) const;
  bool save(const QHash<QString, QString>& entries, QString& error) const;
  QString path_;
};

class KeychainSecureStore : public SecureStore {
public:
  KeychainSecureStore(QString service, QString fallbackPath, int timeoutMs = 3000);
  QCoro::Task<SecureResult> read(QString key) override;
  QCoro::Task<SecureResult> write(QString key, QString value) override;
  QCoro::Task<SecureResult> remove(QString key) override;

private:
  enum class Outcome { Ok, NotFound, NoKeyring, Failed };
  struct JobResult {
    Outcome outcome;
    QString value;
    QString error;
  };
  QCoro::Task<JobResult> runRead(const QString& key);
  QCoro::Task<JobResult> runWrite(const QString& key, const QString& value);
  QCoro::Task<JobResult> runDelete(const QString& key);
  void markNoKeyring(const QString& why);

  QString service_;
  FileSecureStore fallback_;
  int timeoutMs_;
  bool keyringDead_ = false;
};
