// The exported projectM functions (groups 25 to 27), over Projectm and the views' slot.
// Nothing here loads the renderer but quaven_projectm_register. Text results live in
// thread-local buffers: valid until the same function is called again on the same thread.
#include <quaven_audio_exports.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "projectm/projectm_runner.h"
#include "viz/viz.h"

namespace qa::pm {
namespace {

const char* keep(std::string& slot, std::string value) {
  slot = std::move(value);
  return slot.c_str();
}

// Lines of a text, empty ones dropped.
std::vector<std::string> lines(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string s(text);
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    std::string line = s.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(std::move(line));
    at = end + 1;
  }
  return out;
}

double finiteOr(double v, double fallback, double lo, double hi) {
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

}  // namespace
}  // namespace qa::pm

using qa::pm::Projectm;

extern "C" {

// ---- group 25: the projectM core ----
void quaven_projectm_next_preset(void) { Projectm::instance().next(); }
void quaven_projectm_prev_preset(void) { Projectm::instance().previous(); }
// mode 0: random order, mode 1: preset lock; value 1/0. Other modes are ignored.
void quaven_projectm_set_mode(int32_t mode, int32_t value) {
  qa::pm::Params p = Projectm::instance().params();
  if (mode == 0)
    p.randomOrder = value != 0;
  else if (mode == 1)
    p.lockPreset = value != 0;
  else
    return;
  Projectm::instance().setParams(p);
}
void quaven_projectm_set_active(int32_t active) { Projectm::instance().setActive(active != 0); }
void quaven_projectm_set_params(int32_t randomOrder, int32_t lockPreset, int32_t blend,
                                double blendSeconds, double presetSeconds, int32_t quality,
                                int32_t meshWidth, int32_t meshHeight, double beatSensitivity,
                                int32_t hardCut, double hardCutMinSeconds,
                                double hardCutSensitivity, int32_t aspectCorrection,
                                int32_t permissive, int32_t transitionStyle) {
  qa::pm::Params p;
  p.randomOrder = randomOrder != 0;
  p.lockPreset = lockPreset != 0;
  p.blend = blend != 0;
  p.blendSeconds = qa::pm::finiteOr(blendSeconds, 2.7, 0, 60);
  p.presetSeconds = qa::pm::finiteOr(presetSeconds, 15, 1, 3600);
  p.quality = std::clamp(quality, 0, 3);
  p.meshWidth = std::clamp(meshWidth, 8, 128);
  p.meshHeight = std::clamp(meshHeight, 6, 96);
  p.beatSensitivity = qa::pm::finiteOr(beatSensitivity, 1, 0, 10);
  p.hardCut = hardCut != 0;
  p.hardCutMinSeconds = qa::pm::finiteOr(hardCutMinSeconds, 20, 1, 3600);
  p.hardCutSensitivity = qa::pm::finiteOr(hardCutSensitivity, 1, 0, 10);
  p.aspectCorrection = aspectCorrection != 0;
  p.permissive = permissive != 0;
  p.transitionStyle = transitionStyle >= 0 && transitionStyle <= 22 ? transitionStyle : -1;
  Projectm::instance().setParams(p);
}
int32_t quaven_projectm_preset_serial(void) { return Projectm::instance().presetSerial(); }
const char* quaven_projectm_preset_name(void) {
  thread_local std::string out;
  return qa::pm::keep(out, Projectm::instance().presetName());
}

// ---- group 26: presets, playlist, textures, pointer ----
const char* quaven_projectm_preset_path(void) {
  thread_local std::string out;
  return qa::pm::keep(out, Projectm::instance().presetPath());
}
int32_t quaven_projectm_preset_count(void) { return Projectm::instance().presetCount(); }
int32_t quaven_projectm_preset_uses_mouse(void) {
  return Projectm::instance().presetUsesMouse() ? 1 : 0;
}
// Paths one a line; startIndex < 0: the engine picks the first preset.
void quaven_projectm_set_playlist(const char* paths, int32_t startIndex) {
  Projectm::instance().setPlaylist(qa::pm::lines(paths), startIndex);
}
// Folders one a line, searched in that order.
void quaven_projectm_set_texture_dirs(const char* dirs) {
  Projectm::instance().setTextureDirs(qa::pm::lines(dirs));
}
// x, y in 0..1 from the top left; negative: the pointer left the view.
void quaven_projectm_set_mouse(float x, float y, int32_t held, int32_t clicked) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  Projectm::instance().setPointer(x < 0 ? -1.0f : std::min(x, 1.0f), y < 0 ? -1.0f : std::min(y, 1.0f),
                                  held != 0, clicked != 0);
}
int32_t quaven_projectm_transition_count(void) { return Projectm::instance().transitionCount(); }
int32_t quaven_projectm_take_slow_verdict(void) {
  return Projectm::instance().takeSlowVerdict() ? 1 : 0;
}

// ---- group 27: the projectM view in the slot ----
// -1 when no OpenGL context can be made here (then for the rest of the process).
int64_t quaven_projectm_register(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > qa::viz::Viz::kMaxSide ||
      height > qa::viz::Viz::kMaxSide)
    return -1;
  if (!Projectm::instance().ensureStarted()) return -1;
  return qa::viz::Viz::instance().registerView(qa::viz::Kind::ProjectM, width, height);
}
// Asks the render thread for the next frame and notifies the last one it finished.
void quaven_projectm_render_and_notify(void) {
  auto& viz = qa::viz::Viz::instance();
  int64_t id = -1;
  int w = 0, h = 0;
  if (!viz.slotFor(qa::viz::Kind::ProjectM, id, w, h)) return;
  viz.paced();
  Projectm::instance().requestFrame(id, w, h);
  viz.notifyPublished(id);
}

}  // extern "C"
