#pragma once
// LaunchTouchProbe: notices a press held during launch, before the splash gate exists, so
// that the gate can let it choose the intro's effect by its place in the window. It watches
// the window-level pointer events of the whole application (an application event filter
// that never consumes anything); a press (mouse button, touch or stylus) held for 250 ms
// becomes the launch touch, delivered once to the listener in physical pixels of the window
// it landed in. A release or cancel before then forgets the press. Qt reports no pointer
// "added" with a position, so only presses count.
//
// After one delivery, or once stopped, the probe stays inactive for the rest of the run.
// GUI thread. instance() is the one the application's root made (none before); a test's own
// takes its place for the test.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <optional>

#include "platform/root_service.h"

class QTimer;

class LaunchTouchProbe : public QObject, public RootService<LaunchTouchProbe> {
  Q_OBJECT
public:
  static constexpr int kHoldMs = 250;
  using Listener = std::function<void(QPointF physicalPosition)>;

  static LaunchTouchProbe* instance() { return current(); }
  explicit LaunchTouchProbe(QObject* parent = nullptr);
  ~LaunchTouchProbe() override;

  // Starts watching (once; later calls do nothing).
  void install();
  // Sets the listener and delivers a touch captured before it existed.
  void listen(Listener listener);
  // Stops for good: no listener, nothing pending, no timer.
  void stop();
  bool active() const { return active_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void onPress(QPointF physical);
  void onRelease();
  void onHeld();
  void drain();

  bool installed_ = false;
  bool active_ = false;
  std::optional<QPointF> candidate_;
  std::optional<QPointF> pending_;
  QTimer* hold_ = nullptr;
  Listener listener_;
};

// The application's probe, when there is one.
void listenLaunchTouch(LaunchTouchProbe::Listener listener);
void stopLaunchTouchProbe();
