/*
 * Keeps a registration count per holder; releasing a holder calls vizUnregister once for each
 * registration counted.
 */
#include "visualizers/viz_texture_slot.h"

#include "engine/quaven_audio.h"

void VizTextureSlot::selectorCreated(const void*) { ++selectors_; }

void VizTextureSlot::selectorDisposed(const void* selector, QuavenAudio& audio) {
  if (selectors_ > 0) --selectors_;
  release(selector, audio);
}

void VizTextureSlot::registered(const void* view, const void* holder) {
  owner_ = view;
  ++held_[holder];
}

void VizTextureSlot::viewDisposed(const void* view, const void* holder, QuavenAudio& audio) {
  if (owner_ == view) owner_ = nullptr;
  if (holder == view) release(view, audio);
}

void VizTextureSlot::release(const void* holder, QuavenAudio& audio) {
  // take() removes the count as it reads it, so a repeated release, or one for an unknown holder,
  // gets 0 and unregisters nothing.
  for (int n = held_.take(holder); n > 0; --n) audio.vizUnregister();
}
