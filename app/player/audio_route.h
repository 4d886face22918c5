#pragma once
// AudioRoute: the output-device sheet. It lists "System default" and every device the
// engine reports, each with its check mark where the engine plays now; a tap switches the
// engine to that device and closes the sheet. A switch the engine refuses leaves the sheet
// open, says so, and shows again what the engine plays to. No devices: no sheet. UI thread.

#include <QFuture>
#include <QList>
#include <functional>

#include "engine/engine_types.h"

class QWidget;

struct AudioOutputs {
  std::function<QList<AudioOutputDevice>()> list;
  // -1: the system default; true when the engine took it.
  std::function<bool(int index)> select;

  // The engine binding's devices.
  static AudioOutputs engine();
};

namespace AudioRoute {
// Completes when the sheet has closed (at once when there is nothing to show).
QFuture<void> show(QWidget* anchor, AudioOutputs outputs);
}  // namespace AudioRoute
