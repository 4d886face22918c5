#include "projectm/projectm_runner.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "config.h"
#include "decoder.h"
#include "engine.h"
#include "log.h"
#include "modules/module_loader.h"
#include "viz/viz.h"

namespace qa::pm {

namespace {

using Clock = std::chrono::steady_clock;

// How long the first registration waits for the context. Making it loads the OpenGL stack,
// which takes a tenth of a second or so; a driver that hangs must not hang the caller.
constexpr std::chrono::seconds kStartWait{10};
// At most this much audio waits for a frame (interleaved stereo frames).
constexpr int kMaxPcmFrames = 4096;

bool endsWithMilk(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 5);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == ".milk";
}

// The presets that ship with the program (<data folder>/projectm/presets, any depth, links
// not followed below it), sorted: the playlist until the app names one.
void scanPresets(const std::string& dir, std::vector<std::string>& out, int depth = 0) {
  if (depth > 16) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      scanPresets(path, out, depth + 1);
    else if (S_ISREG(st.st_mode) && endsWithMilk(name))
      out.push_back(path);
  }
  closedir(d);
  if (depth == 0) std::sort(out.begin(), out.end());
}

}  // namespace

Projectm& Projectm::instance() {
  // Never destroyed: its thread may still wait on it while the process ends.
  static Projectm* p = new Projectm();
  return *p;
}

bool Projectm::ensureStarted() {
  std::unique_lock lock(lock_);
  if (state_ == State::Ready) return true;
  if (state_ == State::Failed) return false;
  if (state_ == State::Idle) {
    std::string why;
    void* entry = loadModuleEntry("projectm", kRendererEntryName, why);
    if (!entry) {
      state_ = State::Failed;
      logLine("quaven_audio: projectM unavailable: %s", why.c_str());
      return false;
    }
    state_ = State::Starting;
    // What the app set before the renderer existed goes first.
    const std::string pm = engineConfig().dataDir + "/projectm";
    if (!haveTextureDirs_) textureDirs_ = {pm + "/textures"};
    commands_.push_front([dirs = textureDirs_](Renderer& r) { r.setTextureDirs(dirs); });
    commands_.push_front([p = params_](Renderer& r) { r.setParams(p); });
    if (havePlaylist_) {
      commands_.push_back(
          [paths = playlist_, at = startIndex_](Renderer& r) { r.setPlaylist(paths, at); });
    } else {
      commands_.push_back([this, dir = pm + "/presets"](Renderer& r) {
        std::vector<std::string> paths;
        scanPresets(dir, paths);
        {
          std::lock_guard lock(lock_);
          presets_ = static_cast<int32_t>(paths.size());
        }
        r.setPlaylist(paths, -1);
      });
    }
    thread_ = std::thread(&Projectm::loop, this, reinterpret_cast<RendererEntry>(entry));
    thread_.detach();
  }
  ready_.wait_for(lock, kStartWait, [this] { return state_ != State::Starting; });
  return state_ == State::Ready;
}

void Projectm::post(Command c) {
  {
    std::lock_guard lock(lock_);
    if (state_ != State::Starting && state_ != State::Ready) return;  // kept for the start
    commands_.push_back(std::move(c));
  }
  wake_.notify_one();
}

void Projectm::setParams(const Params& params) {
  params_ = params;
  post([params](Renderer& r) { r.setParams(params); });
}

void Projectm::setPlaylist(std::vector<std::string> paths, int startIndex) {
  playlist_ = paths;
  startIndex_ = startIndex;
  havePlaylist_ = true;
  {
    std::lock_guard lock(lock_);
    presets_ = static_cast<int32_t>(paths.size());
  }
  post([paths = std::move(paths), startIndex](Renderer& r) { r.setPlaylist(paths, startIndex); });
}

void Projectm::setTextureDirs(std::vector<std::string> dirs) {
  textureDirs_ = dirs;
  haveTextureDirs_ = true;
  post([dirs = std::move(dirs)](Renderer& r) { r.setTextureDirs(dirs); });
}

void Projectm::next() {
  post([](Renderer& r) { r.next(); });
}

void Projectm::previous() {
  post([](Renderer& r) { r.previous(); });
}

void Projectm::setPointer(float x, float y, bool held, bool clicked) {
  post([=](Renderer& r) { r.setPointer(x, y, held, clicked); });
}

void Projectm::setActive(bool active) { active_ = active; }

void Projectm::requestFrame(int64_t textureId, int width, int height) {
  if (!active_) return;
  // The audio heard since the last frame (at most the waveform's reach).
  const int64_t now = Clock::now().time_since_epoch().count();
  const double since =
      lastRequestNs_ == 0 ? 1.0 / 60 : std::min(0.25, double(now - lastRequestNs_) * 1e-9);
  lastRequestNs_ = now;
  const int frames = std::clamp(int(since * kSampleRate), 64, 2048);
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  Engine::instance().waveform(left.data(), right.data(), frames);
  {
    std::lock_guard lock(lock_);
    if (state_ != State::Ready) return;
    for (int i = 0; i < frames; ++i) {
      pcm_.push_back(left[static_cast<size_t>(i)]);
      pcm_.push_back(right[static_cast<size_t>(i)]);
    }
    const size_t cap = static_cast<size_t>(kMaxPcmFrames) * 2;
    if (pcm_.size() > cap) pcm_.erase(pcm_.begin(), pcm_.end() - static_cast<std::ptrdiff_t>(cap));
    // One wish at most: while a frame is drawn, the next one is drawn right after it, so a
    // frame slower than the tick does not halve the rate; never a queue of them.
    frameWanted_ = true;
    frameId_ = textureId;
    frameWidth_ = width;
    frameHeight_ = height;
  }
  wake_.notify_one();
}

void Projectm::loop(RendererEntry entry) {
  std::string error;
  Renderer* renderer = entry(kRendererAbi, &error);
  const bool ok = renderer && renderer->usable(error);
  {
    std::lock_guard lock(lock_);
    state_ = ok ? State::Ready : State::Failed;
  }
  ready_.notify_all();
  if (!ok) {
    logLine("quaven_audio: projectM has no OpenGL context: %s", error.c_str());
    delete renderer;
    return;
  }
  std::vector<float> pcm;
  for (;;) {
    std::deque<Command> commands;
    int64_t id = -1;
    int w = 0, h = 0;
    {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [this] { return !commands_.empty() || frameWanted_; });
      commands.swap(commands_);
      if (frameWanted_) {
        frameWanted_ = false;
        id = frameId_;
        w = frameWidth_;
        h = frameHeight_;
        pcm.swap(pcm_);
        pcm_.clear();
      }
    }
    for (Command& c : commands) c(*renderer);
    if (id < 0) continue;
    drawFrame(*renderer, id, w, h, pcm);
  }
}

void Projectm::drawFrame(Renderer& r, int64_t id, int width, int height, std::vector<float>& pcm) {
  r.addPcm(pcm.data(), static_cast<int>(pcm.size() / 2));
  pcm.clear();
  const auto started = Clock::now();
  auto rendered = started;
  const bool drawn =
      viz::Viz::instance().publish(id, width, height, [&](uint8_t* pixels, int stride) {
        if (!r.render(width, height, pixels, stride)) return false;
        rendered = Clock::now();
        // The renderer reads its picture back as RGBA; the app may want the other order.
        // Left out of the frame's time: the slow-preset watch judges the preset alone.
        if (viz::frameBgra())
          for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride);
            for (int x = 0; x < width; ++x) row[x] = viz::swapRedBlue(row[x]);
          }
        return true;
      });
  const double ms = std::chrono::duration<double, std::milli>(rendered - started).count();
  const Current now = r.current();
  {
    std::lock_guard lock(lock_);
    if (drawn && frameTimes_.size() < kMaxFrameTimes) frameTimes_.push_back(ms);
    if (now.path != current_.path) {
      ++serial_;
      if (!current_.path.empty()) ++transitions_;
      frameMs_.clear();
      framesOnPreset_ = 0;
    }
    current_ = now;
  }
  if (drawn && !now.path.empty()) judge(now.path, ms);
}

void Projectm::judge(const std::string& path, double ms) {
  if (++framesOnPreset_ <= kSlowSettleFrames || path == judged_) return;
  frameMs_.push_back(ms);
  if (frameMs_.size() < static_cast<size_t>(kSlowWindow)) return;
  std::vector<double> sorted = frameMs_;
  std::nth_element(sorted.begin(), sorted.begin() + kSlowWindow / 2, sorted.end());
  frameMs_.erase(frameMs_.begin());
  if (sorted[kSlowWindow / 2] < kSlowFrameMs) return;
  judged_ = path;
  logLine("quaven_audio: projectM preset too slow (%.0f ms a frame): %s",
          sorted[kSlowWindow / 2], path.c_str());
  std::lock_guard lock(lock_);
  slowVerdict_ = true;
}

int32_t Projectm::presetSerial() {
  std::lock_guard lock(lock_);
  return serial_;
}

std::string Projectm::presetName() {
  std::lock_guard lock(lock_);
  return current_.name;
}

std::string Projectm::presetPath() {
  std::lock_guard lock(lock_);
  return current_.path;
}

bool Projectm::presetUsesMouse() {
  std::lock_guard lock(lock_);
  return current_.usesMouse;
}

int32_t Projectm::presetCount() {
  std::lock_guard lock(lock_);
  return presets_;
}

int32_t Projectm::transitionCount() {
  std::lock_guard lock(lock_);
  return transitions_;
}

std::vector<double> Projectm::takeFrameTimes() {
  std::lock_guard lock(lock_);
  return std::exchange(frameTimes_, {});
}

bool Projectm::takeSlowVerdict() {
  std::lock_guard lock(lock_);
  return std::exchange(slowVerdict_, false);
}

}  // namespace qa::pm
