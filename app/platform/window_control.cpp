#include "platform/window_control.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

QPointer<QWidget>& WindowControl::slot() {
  static QPointer<QWidget> window;
  return window;
}

void WindowControl::setWindow(QWidget* window) { slot() = window; }
QWidget* WindowControl::window() { return slot().data(); }

void WindowControl::setAlwaysOnTop(bool on) {
  QWidget* w = window();
  if (!w || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
  const bool visible = w->isVisible();
  const bool active = w->isActiveWindow();
  // Changing a top-level's flags recreates its native window, which hides it.
  w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (visible) showRebuilt(w, active);
}

void WindowControl::showRebuilt(QWidget* w, bool wasActive) {
  w->show();
  if (!wasActive) return;
  w->activateWindow();
  // The flag change made the widgets forget that this window is the active one, while it
  // stays the focus window: the system's word that the new native window has the keyboard
  // then changes nothing, and no key would reach a control.
  if (QGuiApplication::focusWindow() == w->windowHandle() && !w->isActiveWindow())
    QApplication::setActiveWindow(w);
}

bool WindowControl::isAlwaysOnTop() {
  QWidget* w = window();
  return w && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void WindowControl::setFullScreen(bool on) {
  QWidget* w = window();
  if (!w || w->isFullScreen() == on) return;
  w->setWindowState(on ? (w->windowState() | Qt::WindowFullScreen)
                       : (w->windowState() & ~Qt::WindowFullScreen));
}

bool WindowControl::isFullScreen() {
  QWidget* w = window();
  return w && w->isFullScreen();
}

void WindowControl::setMinimumSize(const QSize& size) {
  if (QWidget* w = window()) w->setMinimumSize(size);
}

bool WindowControl::startDragging() {
  QWidget* w = window();
  QWindow* handle = w ? w->windowHandle() : nullptr;
  return handle && handle->startSystemMove();
}
