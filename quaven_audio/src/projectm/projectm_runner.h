// Projectm: the engine's projectM, behind groups 25 to 27 of the C interface.
//
// Its parameters, playlist and texture folders are kept here until a view first registers;
// only then is the renderer library opened (projectm_renderer.h) and its offscreen OpenGL
// context made, once for the process. The renderer lives on a thread of its own that holds
// that context: the main loop hands it work and a wish for a frame, and the thread draws the
// frame straight into the views' texture slot (viz.h), so a frame that takes long to draw
// never holds up the interface. The main loop notifies the slot's frames as they come.
//
// Every call comes from the main loop, except what the render thread does for itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "projectm/projectm_renderer.h"

namespace qa::pm {

class Projectm {
public:
  static Projectm& instance();

  // Opens the renderer and makes its context the first time (the caller waits for that
  // once). False when no context can be made: then and for the rest of the process.
  bool ensureStarted();

  void setParams(const Params& params);
  const Params& params() const { return params_; }
  void setPlaylist(std::vector<std::string> paths, int startIndex);
  void setTextureDirs(std::vector<std::string> dirs);
  void next();
  void previous();
  void setPointer(float x, float y, bool held, bool clicked);
  // Off while the application is hidden: no frame is drawn.
  void setActive(bool active);

  // The slot holds a projectM view `textureId` of width x height: draw its next frame, with
  // the audio heard since the last call (after the one being drawn, if any).
  void requestFrame(int64_t textureId, int width, int height);

  // The preset on screen. The serial changes whenever it does.
  int32_t presetSerial();
  std::string presetName();
  std::string presetPath();
  bool presetUsesMouse();
  int32_t presetCount();
  int32_t transitionCount();
  // True once for a preset that draws too slowly to keep up; reading it clears it.
  bool takeSlowVerdict();
  // The time each frame took to draw since the last call, in ms (for measurements).
  std::vector<double> takeFrameTimes();

  // A preset is too slow when its frames take this long (median over kSlowWindow frames,
  // after kSlowSettleFrames frames of settling in).
  static constexpr double kSlowFrameMs = 120;
  static constexpr int kSlowWindow = 24;
  static constexpr int kSlowSettleFrames = 12;

private:
  enum class State { Idle, Starting, Ready, Failed };
  using Command = std::function<void(Renderer&)>;
  Projectm() = default;
  void post(Command c);
  void loop(RendererEntry entry);
  void drawFrame(Renderer& r, int64_t id, int width, int height, std::vector<float>& pcm);
  void judge(const std::string& path, double ms);

  std::mutex lock_;
  std::condition_variable wake_;   // the render thread's work
  std::condition_variable ready_;  // the context's verdict
  State state_ = State::Idle;
  std::thread thread_;

  // Kept for the renderer (main loop), re-sent whole when it starts.
  Params params_;
  std::vector<std::string> playlist_;
  int startIndex_ = -1;
  bool havePlaylist_ = false;
  std::vector<std::string> textureDirs_;
  bool haveTextureDirs_ = false;
  bool active_ = true;

  // Under lock_: the render thread's work.
  std::deque<Command> commands_;
  bool frameWanted_ = false;
  int64_t frameId_ = -1;
  int frameWidth_ = 0, frameHeight_ = 0;
  std::vector<float> pcm_;  // interleaved stereo heard since the last frame
  int64_t lastRequestNs_ = 0;

  // Under lock_: what the render thread saw.
  Current current_;
  int32_t serial_ = 0;
  int32_t presets_ = 0;
  int32_t transitions_ = 0;
  bool slowVerdict_ = false;
  std::vector<double> frameTimes_;  // at most kMaxFrameTimes
  static constexpr size_t kMaxFrameTimes = 4096;

  // Render thread only.
  std::vector<double> frameMs_;
  int framesOnPreset_ = 0;
  std::string judged_;  // the last preset found too slow
};

}  // namespace qa::pm
