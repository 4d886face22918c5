#pragma once
// Bounded waits on the event loop, for the tests that share one.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

namespace testwait {

// Runs the event loop until `done` holds or `ms` pass; answers `done`.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  QDeadlineTimer dl(ms);
  while (!done() && !dl.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

}  // namespace testwait
