// The projectM renderer library: libprojectM 3.1 drawing into a framebuffer of an offscreen
// OpenGL context (EGL without a window: Mesa's surfaceless platform, else a pbuffer on the
// default display), read back as RGBA. Loaded by the engine when a projectM view first
// registers; see projectm_renderer.h.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <libprojectM/projectM.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "projectm/projectm_renderer.h"

namespace qa::pm {
namespace {

// ---------------------------------------------------------------- the context

class Context {
public:
  // The handles are set only when make succeeded, so a display that was never kept means there is
  // nothing to free. The context is released from the thread first, because EGL puts off
  // destroying one that is still current.
  ~Context() {
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  }

  // Made current on the calling thread.
  bool make(std::string& error) {
    auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Null where EGL cannot list extensions without a display. The list is checked as well as the
    // function pointer, since eglGetProcAddress may return a pointer for something that is not
    // supported.
    const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (platformDisplay && clientExts && std::strstr(clientExts, "EGL_MESA_platform_surfaceless") &&
        tryDisplay(platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr),
                   false, error))
      return true;
    // Reached when the surfaceless platform is absent or any step on it failed; an error from that
    // first attempt is then replaced by this one's or no longer matters.
    return tryDisplay(eglGetDisplay(EGL_DEFAULT_DISPLAY), true, error);
  }

private:
  // Works on local handles and stores them in the members only at the very end, so a failed
  // attempt leaves the object empty and ready for another display.
  bool tryDisplay(EGLDisplay display, bool pbuffer, std::string& error) {
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      error = "no EGL display";
      return false;
    }
    // The bound API is per-thread state and starts as OpenGL ES, so this has to come before the
    // context is created.
    if (!eglBindAPI(EGL_OPENGL_API)) {
      error = "EGL without desktop OpenGL";
      return false;
    }
    // Stays null on the surfaceless path, where no EGL surface exists for a configuration to
    // describe.
    EGLConfig config = nullptr;
    if (pbuffer) {
      const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                             EGL_BLUE_SIZE,    8,               EGL_NONE};
      EGLint n = 0;
      if (!eglChooseConfig(display, want, &config, 1, &n) || n < 1) {
        error = "no EGL pbuffer configuration";
        return false;
      }
    }
    // libprojectM 3.1 speaks GLSL 3.30: a 3.3 core context, else whatever the driver gives.
    const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                           EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                           EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, core);
    if (context == EGL_NO_CONTEXT) context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
      error = "no OpenGL context";
      return false;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    if (pbuffer) {
      // The size has no bearing on the picture: this surface only gives the context something to
      // be current on, while frames go to Target's framebuffer.
      const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
      surface = eglCreatePbufferSurface(display, config, size);
    }
    // Without a pbuffer, surface is EGL_NO_SURFACE and the context is made current with no surface
    // at all. On failure both objects are destroyed here, as the destructor never learns of them.
    if ((pbuffer && surface == EGL_NO_SURFACE) ||
        !eglMakeCurrent(display, surface, surface, context)) {
      if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
      eglDestroyContext(display, context);
      error = "the OpenGL context cannot be made current";
      return false;
    }
    display_ = display;
    context_ = context;
    surface_ = surface;
    return true;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
};

// The colour target projectM draws into, at the view's size.
class Target {
public:
  ~Target() { drop(); }
  // Cheap to call for every frame: the same size returns at once, and another size remakes both
  // objects. The size is recorded only after the completeness check, so a failed attempt is tried
  // afresh on the next call.
  bool ensure(int w, int h) {
    if (fbo_ && w == w_ && h == h_) return true;
    drop();
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      drop();
      return false;
    }
    w_ = w;
    h_ = h;
    return true;
  }
  void bind() const { glBindFramebuffer(GL_FRAMEBUFFER, fbo_); }

private:
  // Needs the context current, so a Target must go before its Context. Zeroed handles make a
  // second call harmless.
  void drop() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (colour_) glDeleteRenderbuffers(1, &colour_);
    fbo_ = colour_ = 0;
    w_ = h_ = 0;
  }
  GLuint fbo_ = 0, colour_ = 0;
  int w_ = 0, h_ = 0;
};

// ---------------------------------------------------------------- textures

bool isImage(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes. "Cloud.JPG" gives "jpg" and is accepted.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::set<std::string> kImages = {"jpg", "jpeg", "png", "tga", "bmp", "dds", "dib"};
  return kImages.count(ext) != 0;
}

// projectM 3.1 takes one texture folder (it loads every image there when it starts): the
// folders handed over are merged into a private one of links, the first folder winning a
// name. Removed with the renderer.
class TextureFolder {
public:
  TextureFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && *runtime ? runtime : "/tmp";
    std::string pattern = base + "/quaven-projectm-XXXXXX";
    // mkdtemp writes the final name over the X's, so it gets a writable, terminated copy. If it
    // fails, root_ stays empty and fill links nothing.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) root_ = buf.data();
  }
  ~TextureFolder() {
    // rmdir removes only an empty folder, so the links go first.
    clear();
    if (!root_.empty()) rmdir(root_.c_str());
  }
  const std::string& path() const { return root_; }

  // Starts from an empty folder each time, so links from an earlier list do not linger. With
  // folders A and B both holding cloud.png, the link points to A's. A folder that cannot be opened
  // is skipped.
  void fill(const std::vector<std::string>& dirs) {
    clear();
    if (root_.empty()) return;
    std::set<std::string> taken;
    for (const std::string& dir : dirs) {
      DIR* d = opendir(dir.c_str());
      if (!d) continue;
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.' || !isImage(name) || taken.count(name)) continue;
        const std::string from = dir + "/" + name;
        struct stat st {};
        // stat follows links, so a link to a regular file counts, while a folder named like an
        // image does not.
        if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (symlink(from.c_str(), (root_ + "/" + name).c_str()) == 0) {
          // Noted only once the link exists, so if linking fails, a later folder can still supply
          // the name.
          taken.insert(name);
          links_.push_back(root_ + "/" + name);
        }
      }
      closedir(d);
    }
  }

private:
  // Removes only the links recorded here; the images they point to are untouched.
  void clear() {
    for (const std::string& l : links_) unlink(l.c_str());
    links_.clear();
  }
  std::string root_;
  std::vector<std::string> links_;
};

// "/presets/a.b.milk" gives "a.b". A name whose only dot comes first, such as ".milk", is kept
// whole.
std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// ---------------------------------------------------------------- the renderer

class ProjectmRenderer final : public Renderer {
public:
  // A failed context does not throw: the reason is kept for usable, and render returns false from
  // then on.
  ProjectmRenderer() { ok_ = context_.make(error_); }
  ~ProjectmRenderer() override {
    // Both hold OpenGL objects, so they are freed while context_ is still alive and current.
    pm_.reset();
    target_.reset();
  }

  bool usable(std::string& error) const override {
    error = error_;
    return ok_;
  }

  void setParams(const Params& p) override {
    // Compared before params_ is overwritten. A mesh width going from 32 to 48 drops the instance,
    // whereas a new presetSeconds alone goes through applyLive. With no instance yet, the values
    // wait for start.
    const bool rebuild = structural(p) != structural(params_);
    params_ = p;
    if (!pm_) return;
    if (rebuild) {
      pm_.reset();  // remade at the next frame with the presets and position kept
      return;
    }
    applyLive();
  }

  void setTextureDirs(const std::vector<std::string>& dirs) override {
    // An unchanged list returns early, which spares a rebuild of projectM and its reload of every
    // texture.
    if (dirs == textureDirs_) return;
    textureDirs_ = dirs;
    textures_.fill(dirs);
    pm_.reset();  // projectM reads its texture folder when it starts
  }

  void setPlaylist(const std::vector<std::string>& paths, int startIndex) override {
    paths_ = paths;
    // An index outside the list becomes -1, which loadPlaylist takes as leave to pick. Without an
    // instance, the list and index wait until start loads them.
    index_ = startIndex >= 0 && startIndex < int(paths.size()) ? startIndex : -1;
    if (pm_) loadPlaylist();
  }

  void next() override {
    // The argument asks for a hard cut, hence the negation: with blending on, the new preset fades
    // in.
    if (pm_ && !paths_.empty()) pm_->selectNext(!params_.blend);
  }
  void previous() override {
    if (pm_ && !paths_.empty()) pm_->selectPrevious(!params_.blend);
  }

  // No preset of projectM 3.1 reads the pointer, and its touch waves break the core-profile
  // pipeline (every frame after one is black): the pointer changes nothing here.
  void setPointer(float, float, bool, bool) override {}

  void addPcm(const float* interleaved, int frames) override {
    // The count is in floats, not frames: 512 stereo frames are passed as 1024. Sound that arrives
    // before the first frame has created projectM is dropped.
    if (pm_ && frames > 0) pm_->pcm()->addPCMfloat_2ch(interleaved, frames * 2);
  }

  // projectM is created here, on the first frame or the first after a rebuild, because only then
  // is the size known. The order is target, instance, resize, draw, then read back.
  bool render(int w, int h, uint8_t* out, int stride) override {
    if (!ok_ || w <= 0 || h <= 0 || !out) return false;
    if (!target_) target_ = std::make_unique<Target>();
    if (!target_->ensure(w, h)) return false;
    target_->bind();
    if (!pm_ && !start(w, h)) return false;
    // Not taken right after start, which has already recorded this size.
    if (w != width_ || h != height_) {
      pm_->projectM_resetGL(w, h);
      width_ = w;
      height_ = h;
    }
    // Bound again here and before the read, so that both use this target whatever framebuffer
    // projectM's own calls left bound.
    target_->bind();
    glViewport(0, 0, w, h);
    pm_->renderFrame();
    noteCurrent();
    // GL rows run bottom to top: read them into place upside down, made opaque.
    scratch_.resize(static_cast<size_t>(w) * h);
    target_->bind();
    // Each row is 4 * w bytes, so an alignment of 4 adds no padding and scratch_ is packed
    // tightly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, scratch_.data());
    for (int y = 0; y < h; ++y) {
      // With h = 3, output row 0 comes from GL row 2 and row 2 from GL row 0. Source rows are w
      // pixels apart, output rows `stride` bytes.
      const uint32_t* src = scratch_.data() + static_cast<size_t>(h - 1 - y) * w;
      auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * stride);
      for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;  // RGBA in memory: A is the top byte
    }
    return true;
  }

  Current current() const override { return current_; }

private:
  // The parameters that reach projectM only through its Settings, so changing one means a new
  // instance. Random order, preset lock and preset duration are left out because applyLive can
  // change them on a running one.
  struct Structural {
    bool blend;
    double blendSeconds;
    int quality, meshWidth, meshHeight;
    double beatSensitivity;
    bool hardCut;
    double hardCutMinSeconds, hardCutSensitivity;
    bool aspect;
    bool operator==(const Structural&) const = default;
  };
  static Structural structural(const Params& p) {
    // Filled by position, so the order has to match the struct's fields; two neighbours of the
    // same type could otherwise swap unnoticed.
    return {p.blend,     p.blendSeconds,    p.quality,           p.meshWidth,
            p.meshHeight, p.beatSensitivity, p.hardCut,           p.hardCutMinSeconds,
            p.hardCutSensitivity, p.aspectCorrection};
  }

  // Called by render with the context current and the target bound. On failure pm_ stays null, so
  // the next frame tries again.
  bool start(int w, int h) {
    projectM::Settings s;
    s.windowWidth = w;
    s.windowHeight = h;
    s.meshX = std::clamp(params_.meshWidth, 8, 128);
    s.meshY = std::clamp(params_.meshHeight, 6, 96);
    s.fps = 60;
    // Doubles with each step: quality 0 gives 512, 1 gives 1024 and 3 gives 4096.
    s.textureSize = 512 << std::clamp(params_.quality, 0, 3);
    // Rounded to whole seconds: the default 2.7 becomes 3, and 0.4 becomes 0. The preset durations
    // below are rounded likewise but kept to at least 1.
    s.smoothPresetDuration = params_.blend ? std::max(0, int(params_.blendSeconds + 0.5)) : 0;
    s.presetDuration = std::max(1, int(params_.presetSeconds + 0.5));
    s.hardcutEnabled = params_.hardCut;
    s.hardcutDuration = std::max(1, int(params_.hardCutMinSeconds + 0.5));
    s.hardcutSensitivity = float(params_.hardCutSensitivity);
    s.beatSensitivity = float(params_.beatSensitivity);
    s.aspectCorrection = params_.aspectCorrection;
    s.shuffleEnabled = params_.randomOrder;
    s.softCutRatingsEnabled = false;
    // Its texture folder holds no presets, and no playlist is read from it.
    s.presetURL = textures_.path();
    s.datadir = textures_.path();
    try {
      pm_ = std::make_unique<projectM>(s, projectM::FLAG_DISABLE_PLAYLIST_LOAD);
    } catch (...) {
      pm_.reset();
      return false;
    }
    width_ = w;
    height_ = h;
    // Carries the preset lock, which is not among the settings above.
    applyLive();
    loadPlaylist();
    return true;
  }

  void applyLive() {
    pm_->setShuffleEnabled(params_.randomOrder);
    pm_->setPresetLock(params_.lockPreset);
    pm_->changePresetDuration(std::max(1, int(params_.presetSeconds + 0.5)));
  }

  // Adds the presets in the order of paths_, so an index means the same in projectM's playlist as
  // here. An empty list clears the playlist and selects nothing.
  void loadPlaylist() {
    pm_->clearPlaylist();
    // One equal rating for each type, so no preset is favoured over another.
    const RatingList ratings(TOTAL_RATING_TYPES, 3);
    for (const std::string& p : paths_) pm_->addPresetURL(p, nameOf(p), ratings);
    if (paths_.empty()) return;
    int at = index_;
    // With 5 presets and std::rand() returning 12, the choice is 2; in fixed order it is the
    // first.
    if (at < 0) at = params_.randomOrder ? int(std::rand() % paths_.size()) : 0;
    // A hard cut: the chosen preset appears at once, without a blend.
    pm_->selectPreset(unsigned(at), true);
    // Used up: noteCurrent sets it again after the next frame, from what projectM really shows.
    index_ = -1;
  }

  // Runs after each frame because projectM also changes presets by itself, when their time is up
  // or on a hard cut. With no valid selection the current preset is reported as empty.
  void noteCurrent() {
    unsigned i = 0;
    if (!pm_->selectedPresetIndex(i) || i >= pm_->getPlaylistSize()) {
      current_ = {};
      return;
    }
    const std::string path = pm_->getPresetURL(i);
    if (path != current_.path) {
      current_.path = path;
      current_.name = nameOf(path);
      current_.usesMouse = false;  // see setPointer
    }
    // Kept across a rebuild of projectM, which starts again at this preset.
    index_ = int(i);
  }

  // Declared first and so destroyed last, after the members that may hold OpenGL objects.
  Context context_;
  bool ok_ = false;
  std::string error_;
  std::unique_ptr<Target> target_;
  std::unique_ptr<projectM> pm_;
  Params params_;
  std::vector<std::string> textureDirs_;
  TextureFolder textures_;
  std::vector<std::string> paths_;
  // The preset to start at when the playlist is next loaded; -1 leaves the choice to loadPlaylist.
  int index_ = -1;
  int width_ = 0, height_ = 0;
  Current current_;
  // Kept between frames, so a steady size needs no new allocation.
  std::vector<uint32_t> scratch_;
};

}  // namespace
}  // namespace qa::pm

// C linkage keeps the symbol's name unmangled, so it can be looked up by kRendererEntryName.
extern "C" __attribute__((visibility("default"))) qa::pm::Renderer* quaven_audio_projectm_renderer(
    uint32_t abi, std::string* error) {
  if (abi != qa::pm::kRendererAbi) {
    if (error) *error = "projectM renderer of another engine build";
    return nullptr;
  }
  // Returned even when its context failed, so the caller has to ask usable before relying on it.
  return new qa::pm::ProjectmRenderer();
}
