/*
 * One mutex guards the shared settings in both setters and the getter.
 */
#include <mutex>

#include "config.h"

namespace qa {

namespace {
std::mutex configLock;
EngineConfig config;
}  // namespace

EngineConfig engineConfig() {
  std::lock_guard lock(configLock);
  // The copy is complete before the guard unlocks, so later sets cannot alter it.
  return config;
}

void setSoundFontPath(const std::string& path) {
  std::lock_guard lock(configLock);
  config.soundFontPath = path;
}

void setDataDir(const std::string& dir) {
  std::lock_guard lock(configLock);
  config.dataDir = dir;
}

}  // namespace qa
