/*
 * Collects the app version and build, the system's name and version and the device model through
 * replaceable source functions, and keeps them on one instance. ensureLoaded asks the sources
 * once; a std::exception from one is logged and the load goes on with what the others give.
 * setSources clears the results, so the next ensureLoaded asks again.
 */
#include "catalogue/client_info.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <stdexcept>

namespace {
constexpr char kOsName[] = "Linux";
constexpr char kOsNameFallback[] = "linux";
}  // namespace

ClientInfo& ClientInfo::instance() {
  static ClientInfo info;
  return info;
}

ClientInfo::Sources ClientInfo::defaultSources() {
  Sources s;
  s.appVersion = [] {
    const QString version = QCoreApplication::applicationVersion();
    return std::pair{version.isEmpty() ? QStringLiteral(QUAVEN_CLIENT_VERSION) : version,
                     QStringLiteral(QUAVEN_CLIENT_BUILD)};
  };
  s.device = [] {
    // The third number is optional: "6.8" gives 6, 8 and 0, because an empty capture converts to
    // 0. Text after the numbers is ignored.
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const auto m = re.match(QSysInfo::kernelVersion());
    if (!m.hasMatch()) throw std::runtime_error("kernel version unreadable");
    DeviceDetails d{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                    std::nullopt};
    QFile model(QStringLiteral("/sys/class/dmi/id/product_name"));
    // An unreadable or blank file only leaves the model empty; the kernel version is still
    // returned.
    if (model.open(QIODevice::ReadOnly)) {
      const QString text = QString::fromUtf8(model.readAll()).trimmed();
      if (!text.isEmpty()) d.model = text;
    }
    return d;
  };
  s.osVersionText = [] { return QSysInfo::prettyProductName(); };
  return s;
}

void ClientInfo::setSources(Sources sources) {
  sources_ = std::move(sources);
  loaded_ = false;
  queries_ = 0;
  appVersion = appBuild = osName = osVersion = device = std::nullopt;
}

QCoro::Task<void> ClientInfo::ensureLoaded() {
  // Nothing below suspends before loaded_ is set, so two callers on the UI thread cannot both run
  // the sources.
  if (loaded_) co_return;
  ++queries_;
  try {
    auto [version, build] = sources_.appVersion();
    appVersion = version;
    appBuild = build;
  } catch (const std::exception& e) {
    qInfo().noquote() << "[ClientInfo] app version:" << e.what();
  }
  osName = QString::fromLatin1(kOsName);
  try {
    const DeviceDetails d = sources_.device();
    osVersion = QStringLiteral("%1.%2.%3").arg(d.major).arg(d.minor).arg(d.patch);
    device = d.model;
  } catch (const std::exception& e) {
    qInfo().noquote() << "[ClientInfo] device info:" << e.what();
    if (!osName) osName = QString::fromLatin1(kOsNameFallback);
    // Still empty when device() threw, so the system's display name stands in. If that throws too,
    // the field stays empty and the load still counts as done.
    if (!osVersion) {
      try {
        osVersion = sources_.osVersionText();
      } catch (...) {
      }
    }
  }
  loaded_ = true;
}
