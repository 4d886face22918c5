#include "modules/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "decoders/adplug_decoder.h"
#include "decoders/gme_decoder.h"
#include "decoders/midi_decoder.h"
#include "decoders/sid_decoder.h"
#include "file_access.h"
#include "modules/module_abi.h"
#include "log.h"

namespace qa {

namespace {

// Backend "x" lives in "libquaven_audio_x.so" (the build's quaven_audio_module).
struct Module {
  Module(const char* name, const char* shown, int priority, int maxScore)
      : backend(name), publicName(shown), priority(priority), maxScore(maxScore) {}
  const char* backend;
  const char* publicName;  // as the app's settings pages name the decoder
  // The backend's own priority and maxScore, known before its library loads so that the
  // registry can tell whether the library is worth loading for a file.
  int priority;
  int maxScore;
  std::once_flag once;
  std::vector<BackendInfo> backends;
  const BackendInfo* info = nullptr;
};

// The engine's one list of backends, in registration order (which breaks ties between
// equal probe scores and priorities).
std::span<Module> allModules() {
  static Module modules[] = {{"openmpt", "libopenmpt", 20, 20}, {"xmp", "libxmp", 10, 6},
                             {"ffmpeg", "ffmpeg", 0, 3},        {"gme", "libgme", 10, 3},
                             {"sid", "libsidplayfp", 10, 3},    {"adplug", "adplug", 5, 1},
                             {"midi", "fluidlite", 10, 3}};
  return modules;
}

Module* findModule(const std::string& name) {
  for (Module& m : allModules())
    if (name == m.backend) return &m;
  return nullptr;
}

// Only places this build put there: next to the engine library, the install directory,
// then the build tree. Never the working directory or an environment path.
std::vector<std::string> moduleDirs() {
  std::vector<std::string> dirs;
  Dl_info self{};
  if (dladdr(reinterpret_cast<const void*>(&moduleDirs), &self) && self.dli_fname &&
      self.dli_fname[0] == '/') {
    std::string p = self.dli_fname;
    dirs.push_back(p.substr(0, p.rfind('/')));
  }
#ifdef QA_MODULE_INSTALL_DIR
  dirs.push_back(QA_MODULE_INSTALL_DIR);
#endif
#ifdef QA_MODULE_BUILD_DIR
  dirs.push_back(QA_MODULE_BUILD_DIR);
#endif
  std::vector<std::string> unique;
  for (auto& d : dirs)
    if (!d.empty() && std::find(unique.begin(), unique.end(), d) == unique.end())
      unique.push_back(d);
  return unique;
}

struct DlCloser {
  void operator()(void* h) const { dlclose(h); }
};

const ModuleHost& hostServices() {
  static const ModuleHost host = [] {
    ModuleHost h;
    h.engineConfig = &engineConfig;
    h.refuseFile = &refuseFile;
    h.openChecked = &openChecked;
    h.readFileShared = &readFileShared;
    return h;
  }();
  return host;
}

// Opens libquaven_audio_<name>.so from the first place where it loads and `accept` (given the
// handle and the path, answering a reason to refuse it or "") takes it; the library stays open
// for the process. Null with `why` when none does.
template <typename Accept>
void* openModule(const std::string& name, std::string& why, Accept accept) {
  why = "not found";
  for (const std::string& dir : moduleDirs()) {
    const std::string path = dir + "/libquaven_audio_" + name + ".so";
    if (::access(path.c_str(), F_OK) != 0) continue;
    std::unique_ptr<void, DlCloser> handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
      const char* e = dlerror();
      why = e ? e : "cannot load " + path;
      continue;
    }
    if (std::string refused = accept(handle.get(), path); !refused.empty()) {
      why = std::move(refused);
      continue;
    }
    // Kept for the life of the process: what it made may be anywhere.
    return handle.release();
  }
  return nullptr;
}

void load(Module& m) {
  std::string why;
  const bool loaded = openModule(m.backend, why, [&m](void* handle, const std::string& path) {
    auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle, kModuleEntryName));
    std::vector<BackendInfo> found;
    if (!entry || !entry(&hostServices(), &found)) return path + ": not a module of this engine build";
    const auto it = std::find_if(found.begin(), found.end(),
                                 [&](const BackendInfo& b) { return b.name == m.backend; });
    if (it == found.end()) return path + ": lacks its backend";
    // Ranked by the table until loaded: a module ranked otherwise would be passed over.
    if (it->priority != m.priority || it->maxScore != m.maxScore)
      return path + ": ranks its backend unlike the engine";
    m.backends = std::move(found);
    m.info = &m.backends[static_cast<size_t>(it - m.backends.begin())];
    return std::string();
  });
  if (!loaded) logLine("quaven_audio: %s backend unavailable: %s", m.backend, why.c_str());
}

}  // namespace

bool isModuleBackend(const std::string& name) { return findModule(name) != nullptr; }

void* loadModuleEntry(const std::string& name, const char* entryName, std::string& why) {
  void* entry = nullptr;
  openModule(name, why, [&](void* handle, const std::string& path) {
    entry = dlsym(handle, entryName);
    return entry ? std::string() : path + ": lacks " + entryName;
  });
  return entry;
}

std::vector<BackendInfo> moduleBackends() {
  std::vector<BackendInfo> list;
  for (const Module& m : allModules()) list.push_back(lazyBackend(m.backend));
  return list;
}

std::string publicBackendName(const std::string& id) {
  const Module* m = findModule(id);
  return m ? m->publicName : id;
}

const BackendInfo* loadModuleBackend(const std::string& name) {
  Module* m = findModule(name);
  if (!m) return nullptr;
  std::call_once(m->once, [m] { load(*m); });
  return m->info;
}

BackendInfo lazyBackend(const std::string& name) {
  BackendInfo b;
  b.name = name;
  if (const Module* m = findModule(name)) {
    b.priority = m->priority;
    b.maxScore = m->maxScore;
  }
  b.resolve = [name] { return loadModuleBackend(name); };
  b.factory = [name]() -> std::unique_ptr<Decoder> {
    const BackendInfo* real = loadModuleBackend(name);
    return real && real->factory ? real->factory() : nullptr;
  };
  b.probe = [name](const std::string& path, const std::string& ext, const uint8_t* header,
                   size_t size) -> int {
    const BackendInfo* real = loadModuleBackend(name);
    if (!real) return 0;
    if (real->probe) return real->probe(path, ext, header, size);
    return std::find(real->extensions.begin(), real->extensions.end(), ext) !=
                   real->extensions.end()
               ? 1
               : 0;
  };
  return b;
}

std::unique_ptr<Decoder> makeMidiDecoder() { return lazyBackend("midi").factory(); }
std::unique_ptr<Decoder> makeGmeDecoder() { return lazyBackend("gme").factory(); }
std::unique_ptr<Decoder> makeSidDecoder() { return lazyBackend("sid").factory(); }
std::unique_ptr<Decoder> makeAdplugDecoder() { return lazyBackend("adplug").factory(); }

}  // namespace qa
