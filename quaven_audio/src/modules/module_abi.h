// The boundary between the engine and a backend built as its own loadable library.
//
// Every decoding backend lives in a MODULE library that the engine opens on first need, so
// starting the process never pays for the decoder libraries and their dependencies. Both sides are
// built from this tree by the same compiler, so C++ types cross the boundary; kModuleAbi guards
// against a stale module from another build. The engine never unloads a module: decoders and
// callbacks it made may live anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder.h"
#include "file_access.h"

namespace qa {

inline constexpr uint32_t kModuleAbi = 4;

// What the engine lends a module: the process-wide state its backends may read.
struct ModuleHost {
  uint32_t abi = kModuleAbi;
  size_t backendInfoSize = sizeof(BackendInfo);
  EngineConfig (*engineConfig)() = nullptr;
  // file_access.h, so that every module shares the engine's one read of a file.
  std::string (*refuseFile)(const std::string& path, int64_t maxBytes, int64_t* size) = nullptr;
  int (*openChecked)(const std::string& path, int64_t maxBytes, std::string& error) = nullptr;
  SharedBytes (*readFileShared)(const std::string& path, int64_t maxBytes, std::string& error,
                                const char* tooLarge) = nullptr;
};

// Exported by every module under kModuleEntryName: appends its backends to `out`;
// false when the host speaks another ABI.
using ModuleEntry = bool (*)(const ModuleHost* host, std::vector<BackendInfo>* out);
inline constexpr const char* kModuleEntryName = "quaven_audio_module_backends";

}  // namespace qa
