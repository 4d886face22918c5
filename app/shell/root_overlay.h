#pragma once
// Where pages laid over the whole application go: the window's content, below its menu bar
// (the central widget of a main window), or the window itself. GUI thread.

#include <QMainWindow>
#include <QWidget>

inline QWidget* rootOverlayHost(QWidget* context) {
  QWidget* window = context ? context->window() : nullptr;
  if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
    return main->centralWidget();
  return window;
}
