#pragma once
// Start-up measurement hook for the start-up benchmark. When the environment variable
// QUAVEN_EXIT_AFTER_FIRST_FRAME is set, it waits for the first frame that paints a widget
// of the given class (or a widget inside one), prints that moment on CLOCK_MONOTONIC as
// "[host] first frame monotonic_ns=N" to stderr and quits the application. Unset, nothing
// is installed. With the variable set, noteMainEntered also prints when main() began
// ("[host] main monotonic_ns=N"), which splits library loading from the application's own
// start-up. Owned by the application object; GUI thread.

#include <QObject>

class FirstFrameProbe : public QObject {
public:
  static constexpr const char* kEnvironmentVariable = "QUAVEN_EXIT_AFTER_FIRST_FRAME";

  // First thing in main(), before the application object exists.
  static void noteMainEntered();
  // Answers whether the probe was installed (only when the variable is set).
  static bool installIfRequested(const char* widgetClass);
  static qint64 monotonicNs();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit FirstFrameProbe(const char* widgetClass, QObject* parent);

  const char* widgetClass_;
  bool seen_ = false;
};
