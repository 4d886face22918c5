#include "registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <tuple>

#include "decoders/chip_headers.h"
#include "file_access.h"
#include "modules/module_loader.h"
#include "text.h"

namespace qa {

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

Registry::Registry() : backends(moduleBackends()) {}

// Every library's own description (extensions, limits) in its stand-in's place, loaded
// outside the lock; absent modules, and those that name no formats, left out.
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
    else if (!moduleNamesFormats(b.name))
      continue;
    else if (const BackendInfo* real = loadModuleBackend(b.name))
      out.push_back(*real);
  }
  return out;
}

int64_t Registry::largestFileFor(const std::string& name) const {
  const std::vector<BackendInfo> list = withModules();
  // -2: no backend names the format.
  auto limitOf = [&list](const std::string& format) -> int64_t {
    int64_t largest = -2;
    if (format.empty()) return largest;
    for (const auto& b : list)
      if (std::find(b.extensions.begin(), b.extensions.end(), format) != b.extensions.end())
        largest = std::max(largest, b.maxFileBytes < 0 ? kMaxSoundFile : b.maxFileBytes);
    return largest;
  };
  int64_t limit = limitOf(lowerExtension(name));
  if (limit == -2) {
    const size_t slash = name.find_last_of('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.find('.');
    base = dot == std::string::npos ? std::string() : base.substr(0, dot);
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    limit = limitOf(base);
  }
  return limit == -2 ? kMaxSoundFile : limit;
}

void Registry::add(BackendInfo info) {
  std::lock_guard lock(mutex);
  backends.insert(backends.begin(), std::move(info));
}

void Registry::setPreferred(const std::string& ext, const std::string& plugin) {
  std::string key = ext;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!key.empty() && key.front() == '.') key.erase(0, 1);
  Kept dropped;
  std::lock_guard lock(mutex);
  std::swap(dropped, kept);  // it was chosen under the old preference
  if (plugin.empty())
    preferred.erase(key);
  else
    preferred[key] = plugin;
}

std::vector<std::string> Registry::backendNames() const {
  std::vector<BackendInfo> list;
  {
    std::lock_guard lock(mutex);
    list = backends;
  }
  std::vector<std::string> names;
  for (const auto& b : list)
    if (!b.resolve || b.resolve()) names.push_back(b.name);
  return names;
}

namespace {

// What tells one state of a file from another.
std::string identityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

void Registry::keep(const std::string& path, OpenedDecoder opened) const {
  if (!opened.decoder) return;
  Kept fresh{path, identityOf(path), std::move(opened)};
  std::lock_guard lock(mutex);
  std::swap(kept, fresh);  // the one it replaces goes outside the lock
}

void Registry::drop(const std::string& path) const {
  Kept dropped;
  std::lock_guard lock(mutex);
  if (kept.path == path) std::swap(dropped, kept);
}

OpenedDecoder Registry::open(const std::string& path) const {
  OpenedDecoder result;
  {
    Kept taken;
    {
      std::lock_guard lock(mutex);
      if (kept.opened.decoder && kept.path == path) std::swap(taken, kept);
    }
    if (taken.opened.decoder && !taken.identity.empty() && taken.identity == identityOf(path))
      return std::move(taken.opened);
  }
  int64_t fileSize = 0;
  result.error = refuseFile(path, kAnySize, &fileSize);
  if (!result.error.empty()) return result;
  uint8_t header[4096];
  const int64_t read = readHead(path, header, sizeof header, result.error);
  if (read < 0) return result;
  const auto headerSize = static_cast<size_t>(read);
  const std::string ext = lowerExtension(path);
  // A chip-music file is judged whole before any backend sees it: it may have others
  // besides the one made for it (libadplug reads VGM logs too, and trusts them as much).
  if (hasChipSignature(header, headerSize)) {
    constexpr int64_t kMaxChipFile = 64 << 20;
    const SharedBytes whole =
        readFileShared(path, kMaxChipFile, result.error, "file too large for its format");
    if (!whole) return result;
    result.error = chipHeaderProblem(whole->data(), whole->size());
    if (!result.error.empty()) return result;
  }

  std::string pref;
  std::vector<BackendInfo> list;
  {
    std::lock_guard lock(mutex);
    if (auto it = preferred.find(ext); it != preferred.end()) pref = it->second;
    list = backends;
  }
  // A backend's rank for this file: preferred first, then score, priority, registration order.
  // Stand-ins are ranked by their best score until probed, and probed (their libraries
  // loaded) only while that could put them ahead of the best candidate not yet tried: a file
  // that a loaded backend takes loads no other library.
  struct Entry {
    const BackendInfo* info;
    bool preferred;
    bool probed = false;
    bool tried = false;
    int score = 0;
  };
  std::vector<Entry> entries;
  entries.reserve(list.size());
  for (const auto& b : list)
    entries.push_back(
        {&b, !pref.empty() && (b.name == pref || publicBackendName(b.name) == pref)});
  const auto rank = [&](const Entry& e) {
    return std::tuple(e.preferred, e.probed ? e.score : e.info->maxScore, e.info->priority,
                      -static_cast<ptrdiff_t>(&e - entries.data()));
  };
  bool tooLarge = false;
  const auto probe = [&](Entry& e) {
    e.probed = true;
    if (e.info->resolve) {
      e.info = e.info->resolve();
      if (!e.info) return;
    }
    const BackendInfo& b = *e.info;
    if (b.maxFileBytes >= 0 && fileSize > b.maxFileBytes) {  // judged from stat alone
      tooLarge |= std::find(b.extensions.begin(), b.extensions.end(), ext) != b.extensions.end();
      return;
    }
    try {
      if (b.probe)
        e.score = b.probe(path, ext, header, headerSize);
      else
        e.score =
            std::find(b.extensions.begin(), b.extensions.end(), ext) != b.extensions.end() ? 1 : 0;
    } catch (...) {
      e.score = 0;
    }
    e.score = std::min(e.score, b.maxScore);
  };
  for (Entry& e : entries)
    if (!e.info->resolve) probe(e);
  for (;;) {
    Entry* next = nullptr;  // the best candidate not yet tried
    Entry* unprobed = nullptr;
    for (Entry& e : entries) {
      if (!e.probed) {
        if (!unprobed || rank(e) > rank(*unprobed)) unprobed = &e;
      } else if (e.info && !e.tried && e.score > 0 && (!next || rank(e) > rank(*next))) {
        next = &e;
      }
    }
    if (unprobed && (!next || rank(*unprobed) > rank(*next))) {
      probe(*unprobed);
      continue;
    }
    if (!next) break;
    next->tried = true;
    const BackendInfo& c = *next->info;
    try {
      auto decoder = c.factory();
      if (decoder && decoder->open(path)) {
        result.decoder = std::move(decoder);
        result.backend = c.name;
        result.error.clear();
        return result;
      }
      if (result.error.empty() && decoder) result.error = c.name + ": " + decoder->error();
    } catch (const std::exception& e) {
      if (result.error.empty()) result.error = c.name + ": " + e.what();
    } catch (...) {
      if (result.error.empty()) result.error = c.name + ": failed";
    }
  }
  if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.tried; }))
    result.error = tooLarge ? "file too large for its format" : "no decoder for this file";
  return result;
}

}  // namespace qa
