#pragma once
// ClientInfo: which build runs on which system, gathered once per run and sent with
// device registration and problem reports. BackgroundTask marks work that may go on while
// the window is hidden. One instance, UI thread. The sources are injectable for tests.

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

struct DeviceDetails {
  int major = 0, minor = 0, patch = 0;
  std::optional<QString> model;
};

class ClientInfo {
public:
  struct Sources {
    // Each throws on failure.
    std::function<std::pair<QString, QString>()> appVersion;  // (version, build)
    std::function<DeviceDetails()> device;
    std::function<QString()> osVersionText;
  };

  static ClientInfo& instance();
  static Sources defaultSources();

  QCoro::Task<void> ensureLoaded();
  bool loaded() const { return loaded_; }
  int queryCount() const { return queries_; }

  std::optional<QString> appVersion, appBuild, osName, osVersion, device;

private:
  template <class> friend struct TestAccess;
  void setSources(Sources sources);  // also forgets what was loaded

  Sources sources_ = defaultSources();
  bool loaded_ = false;
  int queries_ = 0;
};

namespace BackgroundTask {
template <typename Body>
auto guard(Body&& body) {
  return body();
}
}  // namespace BackgroundTask
