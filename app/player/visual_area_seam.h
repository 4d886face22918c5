#pragma once
// VisualAreaSeam: where the player's surfaces get the visualizer area (the visualizer
// selector of the visualizers folder, filled in at start-up). Until it is filled, the
// surfaces show the track's artwork in its place. GUI thread.

#include <QString>
#include <functional>

class QWidget;

struct VisualAreaRequest {
  bool fullscreen = true;
  double cornerRadius = 0.0;
  std::function<void()> onExit;  // the visualizer's own close action
  int bottomReserve = 0;         // the host's own bar across the bottom, which controls avoid
};

struct VisualAreaSeam {
  static inline std::function<QWidget*(const VisualAreaRequest& request, QWidget* parent)> make;
};
