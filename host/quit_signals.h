#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit: the handler only writes to a pipe,
// and the GUI thread emits quitRequested from it, so the player leaves through the same
// path as closing its window (the queue is saved). Installed before the audio engine
// starts, which otherwise claims SIGTERM and SIGINT for itself and never acts on them,
// leaving a session logout waiting on the player. One per process, owned by main();
// GUI thread.

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
  Q_OBJECT
public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

  // Whether the handlers are in place (a failed pipe leaves the defaults).
  bool installed() const { return notifier_ != nullptr; }

signals:
  void quitRequested(int signalNumber);

private:
  QSocketNotifier* notifier_ = nullptr;
};
