// The "adplug" backend: the extensions its players claim, and its decoder, which runs the
// players in the worker process quaven_adplug_worker (see adplug_decoder.h).
#include <adplug/adplug.h>

#include <set>

#include "decoders/adplug_decoder.h"
#include "decoders/backends.h"
#include "worker/worker_decoder.h"

namespace qa {

std::vector<std::string> adplugExtensions() {
  // Extensions that other backends own outright; adplug's readers for them are a last
  // resort we don't want the registry to pick by extension.
  const std::set<std::string> foreign = {"mid", "midi", "s3m"};
  std::set<std::string> exts;
  for (const CPlayerDesc* d : CAdPlug::players) {
    for (unsigned i = 0; const char* e = d->get_extension(i); ++i) {
      const std::string s = adplugPlayerExtension(e);
      if (!s.empty() && !foreign.count(s)) exts.insert(s);
    }
  }
  return {exts.begin(), exts.end()};
}

BackendInfo adplugBackend() {
  static const std::string program = findWorkerProgram("quaven_adplug_worker");
  BackendInfo b;
  b.name = "adplug";
  b.extensions = adplugExtensions();
  b.priority = 5;
  b.maxScore = 1;  // extension matches only
  b.maxFileBytes = kMaxAdlibFile;
  b.factory = []() -> std::unique_ptr<Decoder> {
    return std::make_unique<WorkerDecoder>(program, kMaxAdlibFile);
  };
  return b;  // no probe: adplug recognises most formats by extension only
}

}  // namespace qa
