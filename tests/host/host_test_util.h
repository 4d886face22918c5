#pragma once
// Shared by the host tests: one QApplication and waiting on the event loop.

#include "platform/method_channel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>

// Created by qt_gtest_main.cpp for the whole run.
inline QApplication& testApp() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline std::optional<MethodCallResult> callAndWait(MethodChannel& from, const QString& method,
                                                   const QVariant& args = {}) {
  std::optional<MethodCallResult> answer;
  from.invokeMethod(method, args, [&](const MethodCallResult& r) { answer = r; });
  waitUntil([&] { return answer.has_value(); });
  return answer;
}

// The application's end of a channel, recording what the host sends to it.
struct AppEndRecorder {
  AppEndRecorder(const QString& name, MethodChannelRegistry* registry)
      : channel(name, ChannelEnd::App, registry) {
    channel.setMethodCallHandler(
        [this](const QString& method, const QVariant& args, const MethodResult& r) {
          calls.append({method, args});
          if (onCall) onCall(method, args);
          r.success();
        });
  }
  MethodChannel channel;
  QList<QPair<QString, QVariant>> calls;
  std::function<void(const QString&, const QVariant&)> onCall;
};
