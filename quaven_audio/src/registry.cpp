#include "registry.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "modules/module_loader.h"
#include "text.h"

#if __has_include("decoders/backends.h")
#include "decoders/backends.h"
#define QA_HAVE_EXTRA_BACKENDS 1
#endif

namespace qa {

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

Registry::Registry() {
  for (const char* name : {"openmpt", "xmp", "ffmpeg"}) backends.push_back(lazyBackend(name));
#ifdef QA_HAVE_EXTRA_BACKENDS
  try {
    for (auto& b : extraBackends()) backends.push_back(std::move(b));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quaven_audio: backends failed to register: %s\n", e.what());
  }
#endif
}

std::string publicBackendName(const std::string& id) {
  static const std::pair<const char*, const char*> names[] = {
      {"openmpt", "libopenmpt"}, {"xmp", "libxmp"},     {"gme", "libgme"},
      {"sid", "libsidplayfp"},   {"midi", "fluidlite"}, {"adplug", "adplug"},
  };
  for (const auto& [from, to] : names)
    if (id == from) return to;
  return id;
}

// Every probe asks every backend, so the module libraries are loaded here, outside the
// lock, and their own descriptions (extensions, priority) take the stand-ins' places.
std::vector<BackendInfo> Registry::withModules() const {
  std::vector<BackendInfo> list;
  {
    std::lock_guard lock(mutex);
    list = backends;
  }
  std::vector<BackendInfo> out;
  out.reserve(list.size());
  for (auto& b : list) {
    if (!isModuleBackend(b.name))
      out.push_back(std::move(b));
    else if (const BackendInfo* real = loadModuleBackend(b.name))
      out.push_back(*real);
  }
  return out;
}

void Registry::add(BackendInfo info) {
  std::lock_guard lock(mutex);
  backends.insert(backends.begin(), std::move(info));
}

void Registry::setPreferred(const std::string& ext, const std::string& plugin) {
  std::string key = ext;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!key.empty() && key.front() == '.') key.erase(0, 1);
  std::lock_guard lock(mutex);
  if (plugin.empty())
    preferred.erase(key);
  else
    preferred[key] = plugin;
}

std::vector<std::string> Registry::backendNames() const {
  const std::vector<BackendInfo> list = withModules();
  std::vector<std::string> names;
  for (const auto& b : list) names.push_back(b.name);
  return names;
}

OpenedDecoder Registry::open(const std::string& path) const {
  OpenedDecoder result;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    result.error = "cannot open file";
    return result;
  }
  uint8_t header[4096];
  const size_t headerSize = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  const std::string ext = lowerExtension(path);

  struct Candidate {
    const BackendInfo* info;
    int score;
    bool preferred;
  };
  std::vector<Candidate> candidates;
  std::vector<BackendInfo> snapshot;
  std::string pref;
  {
    std::lock_guard lock(mutex);
    if (auto it = preferred.find(ext); it != preferred.end()) pref = it->second;
  }
  snapshot = withModules();
  for (const auto& b : snapshot) {
    int score = 0;
    try {
      if (b.probe)
        score = b.probe(path, ext, header, headerSize);
      else
        score =
            std::find(b.extensions.begin(), b.extensions.end(), ext) != b.extensions.end() ? 1 : 0;
    } catch (...) {
      score = 0;
    }
    if (score > 0)
      candidates.push_back(
          {&b, score, !pref.empty() && (b.name == pref || publicBackendName(b.name) == pref)});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.preferred != b.preferred) return a.preferred;
                     if (a.score != b.score) return a.score > b.score;
                     return a.info->priority > b.info->priority;
                   });
  if (candidates.empty()) {
    result.error = "no decoder for this file";
    return result;
  }
  for (const auto& c : candidates) {
    try {
      auto decoder = c.info->factory();
      if (decoder && decoder->open(path)) {
        result.decoder = std::move(decoder);
        result.backend = c.info->name;
        result.error.clear();
        return result;
      }
      if (result.error.empty() && decoder) result.error = c.info->name + ": " + decoder->error();
    } catch (const std::exception& e) {
      if (result.error.empty()) result.error = c.info->name + ": " + e.what();
    } catch (...) {
      if (result.error.empty()) result.error = c.info->name + ": failed";
    }
  }
  return result;
}

}  // namespace qa
