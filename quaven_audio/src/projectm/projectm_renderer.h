// The boundary between the engine and its projectM renderer, a library of its own
// (libquaven_audio_projectm.so) that the engine opens when a projectM view first registers:
// libprojectM, EGL and the OpenGL stack load with it, never at start. Both sides are built
// from this tree by the same compiler, so C++ types cross the boundary; kRendererAbi guards
// against a stale library of another build.
//
// A Renderer belongs to the thread that made it (its OpenGL context is current there): every
// call comes from that one thread, the engine's projectM render thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qa::pm {

inline constexpr uint32_t kRendererAbi = 1;
inline constexpr const char* kRendererEntryName = "quaven_audio_projectm_renderer";

// The fifteen parameters of quaven_projectm_set_params, checked.
struct Params {
  bool randomOrder = true;
  bool lockPreset = false;
  bool blend = true;
  double blendSeconds = 2.7;
  double presetSeconds = 15;
  int quality = 0;  // 0..3: the size of the inner render texture, 512 to 4096 pixels
  int meshWidth = 32, meshHeight = 24;
  double beatSensitivity = 1;
  bool hardCut = false;
  double hardCutMinSeconds = 20, hardCutSensitivity = 1;
  bool aspectCorrection = true;
  bool permissive = true;  // projectM 3.1 loads every preset it can parse: nothing to relax
  int transitionStyle = -1;  // projectM 3.1 only blends: every style is the blend

  bool operator==(const Params&) const = default;
};

// The preset on screen.
struct Current {
  std::string path;  // as handed over in the playlist; empty: none
  std::string name;  // its file name without the extension
  bool usesMouse = false;
};

class Renderer {
public:
  virtual ~Renderer() = default;
  // Whether the library's context works; `error` says why not. Made by the entry.
  virtual bool usable(std::string& error) const = 0;

  // Each of these may rebuild the projectM instance (kept presets and position).
  virtual void setParams(const Params& params) = 0;
  // Image folders, searched in this order for the textures a preset names.
  virtual void setTextureDirs(const std::vector<std::string>& dirs) = 0;
  // startIndex < 0: the renderer picks (random or the first, as the order says).
  virtual void setPlaylist(const std::vector<std::string>& paths, int startIndex) = 0;
  virtual void next() = 0;
  virtual void previous() = 0;
  // x, y in 0..1 from the top left; negative: the pointer left.
  virtual void setPointer(float x, float y, bool held, bool clicked) = 0;
  // Interleaved stereo, frames of two floats.
  virtual void addPcm(const float* interleaved, int frames) = 0;
  // Draws one frame of width x height into out: premultiplied RGBA, opaque, top row first,
  // `stride` bytes per row. False when nothing could be drawn.
  virtual bool render(int width, int height, uint8_t* out, int stride) = 0;
  virtual Current current() const = 0;
};

// Exported by the library under kRendererEntryName: a new renderer with its own offscreen
// context, owned by the caller; null only when `abi` differs (then `error` says so).
using RendererEntry = Renderer* (*)(uint32_t abi, std::string* error);

}  // namespace qa::pm
