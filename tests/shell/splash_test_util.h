#pragma once
// Shared by the splash tests: a renderer that plays a scripted part instead of OpenGL, and
// playing an intro to its end.
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <optional>

#include "shell/splash_intro.h"
#include "shell/splash_renderer.h"
#include "ui/test_util.h"

// Answers load() after loadAfterMs (or fails after failAfterMs); each frame is one colour.
class ScriptedRenderer : public SplashShaderRenderer {
public:
  std::optional<int> loadAfterMs;
  std::optional<int> failAfterMs;
  QString failure = QStringLiteral("no OpenGL context");
  int* renders = nullptr;

  void load() override {
    if (failAfterMs) QTimer::singleShot(*failAfterMs, this, [this] { emit failed(failure); });
    if (loadAfterMs) QTimer::singleShot(*loadAfterMs, this, [this] { emit loaded(); });
  }
  void render(QSize logicalSize, qreal dpr, double t) override {
    if (renders) ++*renders;
    QImage frame((QSizeF(logicalSize) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(40, 160, 90));
    frame.setDevicePixelRatio(dpr);
    QTimer::singleShot(0, this, [this, frame, t] { emit frameReady(frame, t); });
  }
};

// Runs the event loop until the intro has reported its end; notes whether a shader frame
// was ever on show meanwhile.
inline bool playToEnd(const SplashIntro* intro, const int& ends, bool& sawShader, int ms) {
  return waitUntil(
      [&] {
        sawShader = sawShader || intro->showingShader();
        return ends > 0;
      },
      ms);
}

// Shows the widget as a window of this size and answers its platform window once exposed.
inline QWindow* showAsWindow(QWidget& window, QSize size) {
  window.resize(size);
  window.show();
  waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);
  return window.windowHandle();
}

// A left-button press or release at a position in the window, as the platform delivers it.
inline void sendMouse(QWindow* window, QEvent::Type type, QPointF at) {
  QMouseEvent e(type, at, window->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &e);
}
