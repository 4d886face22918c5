#pragma once
// The visualizer area of the player's surfaces outside the full player (the mini window):
// the visualizers folder builds it, the shell hands its maker to the surface. Without one
// the surface shows the track's artwork in its place. GUI thread.

#include <QString>
#include <functional>

class QWidget;

struct VisualAreaRequest {
  bool fullscreen = true;
  double cornerRadius = 0.0;
  std::function<void()> onExit;  // the visualizer's own close action
  int bottomReserve = 0;         // the host's own bar across the bottom, which controls avoid
};

// Builds the area as a child of parent.
using VisualAreaMaker = std::function<QWidget*(const VisualAreaRequest& request, QWidget* parent)>;
