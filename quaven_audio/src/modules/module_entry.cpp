// The entry point of a backend module and the engine services its backend calls, routed
// to the engine that loaded it. Built once per module; QA_MODULE_BACKEND names the
// function that describes the module's backend.
#include "decoders/backends.h"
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

bool readFileCapped(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out,
                    std::string& error, const char* tooLarge) {
  if (!host || !host->readFileCapped) {
    error = "engine services unavailable";
    return false;
  }
  return host->readFileCapped(path, maxBytes, out, error, tooLarge);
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
