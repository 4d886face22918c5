#pragma once
// The host's end of the "quaven/window" channel for tests: counts "toggleFullScreen" and
// reports full-screen changes the way the host window does.

#include <QCoreApplication>

#include "platform/method_channel.h"

struct WindowChannelHost {
  MethodChannelRegistry registry;
  MethodChannel channel;
  int toggles = 0;
  // On its own registry, or on the given one (the application's, for code that uses it).
  explicit WindowChannelHost(MethodChannelRegistry* on = nullptr)
      : channel(QStringLiteral("quaven/window"), ChannelEnd::Host, on ? on : &registry) {
    channel.setMethodCallHandler([this](const QString& m, const QVariant&, const MethodResult& r) {
      if (m == QLatin1String("toggleFullScreen")) ++toggles;
      r.success();
    });
  }
  void report(const QVariant& full) {
    channel.invokeMethod(QStringLiteral("onFullScreenChanged"), full);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};
