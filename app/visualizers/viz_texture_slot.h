#pragma once
// VizTextureSlot: the app's side of the engine's one visualizer texture slot, shared by
// every visualizer area alive at once (the player screen's, the mini window's, the full
// screen's). Registering replaces whatever the slot holds and counts one registration in
// the engine; each unregister releases one, and the slot empties when none is left. So
// every registration is released exactly once, by whoever holds it: a view inside an area
// leaves its registrations to the area, which keeps the slot registered across effect
// changes and releases all of them when it closes; a view on its own releases its own.
// Closing one area thus never takes the picture from another. The slot remembers which view
// registered last (its owner); a view that finds itself no longer the owner registers
// again before it renders. UI thread; the root makes the run's one (instance()), a test may
// make its own.

#include <QHash>

#include "platform/root_service.h"

class QuavenAudio;

class VizTextureSlot : public RootService<VizTextureSlot> {
public:
  static VizTextureSlot& instance() { return required("VizTextureSlot"); }

  void selectorCreated(const void* selector);
  // Releases every registration the area's views made.
  void selectorDisposed(const void* selector, QuavenAudio& audio);
  // True while at least one area lives (the "selector alive" flag).
  bool selectorAlive() const { return selectors_ > 0; }
  int selectorCount() const { return selectors_; }

  // A view registered into the slot; holder is its area, or the view itself.
  void registered(const void* view, const void* holder);
  bool owns(const void* view) const { return owner_ == view; }
  // A view is going: it releases its registrations only when it holds them itself.
  void viewDisposed(const void* view, const void* holder, QuavenAudio& audio);
  int registrationsHeldBy(const void* holder) const { return held_.value(holder); }

private:
  void release(const void* holder, QuavenAudio& audio);
  int selectors_ = 0;
  const void* owner_ = nullptr;
  QHash<const void*, int> held_;
};
