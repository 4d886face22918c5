#pragma once
// One running player per profile. The first launch holds a lock file beside the
// profile's folder and listens on a local socket named after the profile; a later
// launch hands its opened paths to it and exits, and when the running player does
// not answer, the later launch exits all the same: two players never share one
// profile.
// The listener accepts only peers of the same user and only a bounded list of
// absolute paths of regular files; anything malformed is refused whole.
//
// Plain Unix stream sockets: the host's only socket, so that no network library is
// loaded before the first frame.
//
// Message (launch -> running player): "QVN1", a big-endian uint32 count, then
// per path a big-endian uint32 byte length and the UTF-8 path. Answer: one
// byte, 'A' (accepted) or 'R' (refused).
// Owned by main(); GUI thread; everything is asynchronous so that both ends
// can live in one event loop.

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

class SingleInstance : public QObject {
  Q_OBJECT
public:
  static constexpr int kMaxPaths = 512;
  static constexpr int kMaxPathBytes = 4096;
  static constexpr int kTimeoutMs = 3000;

  // `lockPath` empty: the socket path followed by ".lock".
  explicit SingleInstance(QString socketPath, QString lockPath = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The profile's lock: the application's data folder's path followed by ".lock".
  static QString defaultLockPath();
  // The socket in the user's runtime folder (private to the user), or in the
  // temporary folder, under a name of the user and the profile's folder.
  static QString defaultSocketPath();

  // Takes the lock and listens when no other player holds it. False: hand over.
  bool tryBecomePrimary();
  bool isPrimary() const { return listenFd_ >= 0; }

  // Sends the paths to the running player; handOverFinished tells the outcome.
  void handOver(const QStringList& paths);

  static QByteArray encode(const QStringList& paths);
  // The paths of a complete message, or none when it is malformed or over
  // the bounds; incomplete input answers none with `complete` false.
  static std::optional<QStringList> decode(const QByteArray& data, bool* complete = nullptr);

signals:
  // Primary: another launch asked to open these (checked) paths; may be empty.
  void pathsReceived(const QStringList& paths);
  void handOverFinished(bool accepted);

private:
  class Connection;
  struct Client;

  bool listen();
  void acceptPending();
  void tryConnect();
  void pumpHandOver();
  void finishHandOver(bool accepted, bool notify = true);

  QString socketPath_;
  QLockFile lock_;
  int listenFd_ = -1;
  QSocketNotifier* listenNotifier_ = nullptr;
  std::unique_ptr<Client> client_;
  QByteArray outgoing_;
  qint64 deadline_ = 0;
};
