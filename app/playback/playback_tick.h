#pragma once
// PlaybackTick: the timer behind the controller's 250 ms tick. It runs only while the tick
// has something to do (see PlayerController::needsTick: a track playing, a seek or an
// engine start pending, a fade under way); at rest, with nothing loaded or a track paused,
// nothing wakes the process. It follows the controller's change notifications, which every
// such state change emits. UI thread; the controller must outlive it.

#include <QObject>
#include <QTimer>

class PlayerController;

class PlaybackTick : public QObject {
  Q_OBJECT
public:
  explicit PlaybackTick(PlayerController* controller, QObject* parent = nullptr);

  // Starts following the controller (the timer runs when a tick is due).
  void start();
  // Stops for good (quit).
  void stop();
  bool isActive() const { return timer_.isActive(); }

private:
  void follow();

  PlayerController* controller_;
  QTimer timer_;
  bool following_ = false;
};
