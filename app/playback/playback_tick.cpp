/*
 * Re-evaluates on each change notification whether the controller needs its tick, so the timer
 * runs between start() and stop() and only while needsTick() holds.
 */
#include "playback/playback_tick.h"

#include "playback/player_controller.h"

PlaybackTick::PlaybackTick(PlayerController* controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  timer_.setInterval(PlayerController::kTickMs);
  connect(&timer_, &QTimer::timeout, controller_, &PlayerController::tick);
  connect(controller_, &PlayerController::changed, this, &PlaybackTick::follow);
}

void PlaybackTick::start() {
  following_ = true;
  // Evaluated at once, because a track may already be playing when following begins.
  follow();
}

void PlaybackTick::stop() {
  following_ = false;
  timer_.stop();
}

void PlaybackTick::follow() {
  const bool due = following_ && controller_->needsTick();
  // A running timer keeps its phase: restarting it on every notification would delay ticks.
  if (due && !timer_.isActive())
    timer_.start();
  else if (!due && timer_.isActive())
    timer_.stop();
}
