#pragma once
// Window control for the application library: the level (always on top), full
// screen, minimum size and dragging of the one top-level window. The host sets
// the window at start-up; until then, and after the window is gone, every call
// does nothing and every question answers false.
// GUI thread only; the window is owned by the host, held here weakly.

#include <QPointer>
#include <QSize>

class QWidget;

class WindowControl {
public:
  static void setWindow(QWidget* window);
  static QWidget* window();

  static void setAlwaysOnTop(bool on);
  static bool isAlwaysOnTop();
  static void setFullScreen(bool on);
  static bool isFullScreen();
  static void setMinimumSize(const QSize& size);
  // Lets the window manager move the window from a press on its content.
  static bool startDragging();
  // Shows w again after a change of its flags made a new native window, which starts hidden
  // and inactive: one that had the keyboard gets it back, or no key would reach it.
  static void showRebuilt(QWidget* w, bool wasActive);

private:
  static QPointer<QWidget>& slot();
};
