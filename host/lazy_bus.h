#pragma once
// A D-Bus connection made on first use. Connecting to the session bus waits for the bus's
// answers; a start that gives the host's services a source instead of a connection does not
// wait for them (main connects on a pool thread meanwhile). A connection made already is
// taken as it is. GUI thread.

#include <QDBusConnection>

#include <functional>
#include <optional>
#include <utility>

class LazyBus {
public:
  using Source = std::function<QDBusConnection()>;
  explicit LazyBus(Source source) : source_(std::move(source)) {}
  LazyBus(QDBusConnection bus) : bus_(std::move(bus)) {}  // NOLINT: taken implicitly

  QDBusConnection& get() {
    if (!bus_) bus_ = source_();
    return *bus_;
  }

private:
  Source source_;
  std::optional<QDBusConnection> bus_;
};
