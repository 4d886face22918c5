// Backends that live in their own libraries (every decoding backend), opened on first need.
//
// lazyBackend() gives a stand-in whose probe and factory load the library and pass the
// call on, so callers holding a BackendInfo never notice. The stand-in carries the backend's
// rank (priority, best probe score) from the engine's table, which a module must match to be
// taken: the registry loads a library only when its backend could win for the file.
// Process-wide; any thread. A load blocks its callers until done and happens once: a
// library that cannot be opened leaves its backend absent, logged once.
#pragma once

#include <string>
#include <vector>

#include "decoder.h"

namespace qa {

// True for the names of backends built as loadable libraries.
bool isModuleBackend(const std::string& name);

// Every backend of the engine, as stand-ins, in registration order.
std::vector<BackendInfo> moduleBackends();

// The app names decoders as its settings pages do ("libopenmpt", "fluidlite"); engine
// parameters use the short ids ("openmpt", "midi"). Unknown names pass through.
std::string publicBackendName(const std::string& id);

// The stand-in for a module backend; its probe answers 0 and its factory null while the
// library is absent.
BackendInfo lazyBackend(const std::string& name);

// The module's own description of the backend, loading it first; null when absent.
const BackendInfo* loadModuleBackend(const std::string& name);

// A library of the engine that is not a backend ("projectm": libquaven_audio_projectm.so),
// from the same places as the modules: its function `entryName`, the library kept open for
// the process; null with `why` when it cannot be loaded.
void* loadModuleEntry(const std::string& name, const char* entryName, std::string& why);

}  // namespace qa
