// The entry point of a backend module and the engine services its backend calls, routed
// to the engine that loaded it. Built once per module; QA_MODULE_BACKEND names the
// function that describes the module's backend.
#include "decoders/backends.h"
#include "file_access.h"
#include "modules/module_abi.h"

#include <type_traits>

#ifndef QA_MODULE_BACKEND
#error "QA_MODULE_BACKEND must name the module's backend function"
#endif

namespace qa {

BackendInfo QA_MODULE_BACKEND();

namespace {
const ModuleHost* host = nullptr;
}  // namespace

EngineConfig engineConfig() {
  return host && host->engineConfig ? host->engineConfig() : EngineConfig{};
}

std::string refuseFile(const std::string& path, int64_t maxBytes, int64_t* size) {
  if (!host || !host->refuseFile) return "engine services unavailable";
  return host->refuseFile(path, maxBytes, size);
}

int openChecked(const std::string& path, int64_t maxBytes, std::string& error) {
  if (!host || !host->openChecked) {
    error = "engine services unavailable";
    return -1;
  }
  return host->openChecked(path, maxBytes, error);
}

SharedBytes readFileShared(const std::string& path, int64_t maxBytes, std::string& error,
                           const char* tooLarge) {
  if (!host || !host->readFileShared) {
    error = "engine services unavailable";
    return nullptr;
  }
  return host->readFileShared(path, maxBytes, error, tooLarge);
}

}  // namespace qa

extern "C" __attribute__((visibility("default"))) bool quaven_audio_module_backends(
    const qa::ModuleHost* h, std::vector<qa::BackendInfo>* out) {
  if (!h || !out || h->abi != qa::kModuleAbi || h->backendInfoSize != sizeof(qa::BackendInfo))
    return false;
  qa::host = h;
  out->push_back(qa::QA_MODULE_BACKEND());
  return true;
}

static_assert(std::is_same_v<decltype(&quaven_audio_module_backends), qa::ModuleEntry>);
