#pragma once
// FrameClock: the one display-frame clock of every visualizer view. Views attach a tick
// callback and say whether they can be seen (shown, in a window that is not minimised);
// the clock's timer runs only while at least one attached view can be seen, so nothing
// ticks for a hidden area or a minimised window. It ticks 60 times a second, on frame
// boundaries counted from when it started, so that a view capped at 60 frames draws each
// one and no more. Each tick hands a view the time since it attached. UI thread; the root
// makes the run's one (instance()), a test may make its own.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>

#include "platform/root_service.h"

class FrameClock : public QObject, public RootService<FrameClock> {
  Q_OBJECT
public:
  using Tick = std::function<void(qint64 elapsedUs)>;

  static FrameClock& instance() { return required("FrameClock"); }
  explicit FrameClock(QObject* parent = nullptr);

  // Attaching twice replaces the callback; the view starts unseen.
  void attach(const void* view, Tick tick);
  void detach(const void* view);
  void setVisible(const void* view, bool visible);
  bool running() const { return seen_; }
  int attached() const { return int(clients_.size()); }

  // One frame now (what the timer does; tests call it directly).
  void tickAll();
  // Whole milliseconds from `elapsedUs` after the clock started to its next frame boundary
  // (one every 1/60 s), rounded up: a tick never comes before its boundary.
  static int msToNextFrame(qint64 elapsedUs);

private:
  struct Client {
    Tick tick;
    bool visible = false;
    QElapsedTimer since;
  };
  void update();
  void onTimer();

  QHash<const void*, Client> clients_;
  QTimer timer_;
  QElapsedTimer started_;
  bool seen_ = false;  // an attached view can be seen
};
