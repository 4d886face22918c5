#pragma once
// QueuePersistence: the saved queue "queue_state.json" and the crash flag "loading.flag"
// in the application-support folder. One process-wide instance (init), used on the UI
// thread. Saves are coalesced: bursts of changes become one write a moment later, made on
// one writer thread (so writes stay in order), each to a temporary file renamed into place;
// flush() writes what is pending and waits for the writer (the shell calls it at quit).
// No failure reaches the caller.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <optional>

class QueuePersistence : public QObject {
  Q_OBJECT
public:
  // Binds the folder and notices a crash during the previous track load (the flag is then
  // deleted, so a crash is answered by exactly one safe launch).
  static QueuePersistence* init(const QString& dir, int coalesceMs = 150);
  static QueuePersistence* instance();  // nullptr before init
  static void shutdown();               // flushes, then drops the instance

  bool crashedDuringLoad() const { return crashedDuringLoad_; }
  QString dir() const { return dir_; }
  QString queuePath() const;
  QString flagPath() const;

  void save(const QJsonObject& state);  // coalesced
  // The same with the state made on the writer's thread: build must hold copies only.
  void save(std::function<QJsonObject()> build);
  void flush();  // writes a pending save now
  bool hasPendingSave() const { return pending_.has_value(); }
  std::optional<QJsonObject> load() const;
  void clear();

  void markLoading(const QString& enginePath);  // on disk before it returns
  void clearLoading();

  // The write itself, atomic; false on failure (logged).
  static bool writeAtomically(const QString& path, const QByteArray& bytes);

private:
  QueuePersistence(const QString& dir, int coalesceMs);
  QString dir_;
  bool crashedDuringLoad_ = false;
  void startWrite();
  std::optional<std::function<QJsonObject()>> pending_;
  QTimer timer_;
  QThreadPool writer_;
};
