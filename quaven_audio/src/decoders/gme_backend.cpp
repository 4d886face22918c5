// The "gme" backend: what libgme says it plays, the probe, and its decoder, which runs the
// emulation in the worker process quaven_gme_worker (see gme_decoder.h).
#include <gme/gme.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "decoders/backends.h"
#include "decoders/gme_decoder.h"
#include "worker/worker_decoder.h"

namespace qa {

namespace {

std::vector<std::string> gmeExtensions() {
  std::vector<std::string> exts;
  for (const gme_type_t* t = gme_type_list(); t && *t; ++t) {
    if (const char* e = gme_type_extension(*t)) {
      std::string s = e;
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!s.empty() && std::find(exts.begin(), exts.end(), s) == exts.end()) exts.push_back(s);
    }
  }
  exts.push_back("rsn");
  return exts;
}

const std::string& workerProgram() {
  static const std::string program = findWorkerProgram("quaven_gme_worker");
  return program;
}

}  // namespace

BackendInfo gmeBackend() {
  BackendInfo b;
  b.name = "gme";
  b.extensions = gmeExtensions();
  b.priority = 10;
  b.maxScore = 3;
  b.maxFileBytes = kMaxGmeFile;
  b.factory = []() -> std::unique_ptr<Decoder> {
    return std::make_unique<WorkerDecoder>(workerProgram(), kMaxGmeFile);
  };
  b.probe = [exts = b.extensions](const std::string&, const std::string& ext, const uint8_t* header,
                                  size_t size) -> int {
    if (size >= 4) {
      const char* id = gme_identify_header(header);
      if (id && *id) return 3;
    }
    if (ext == "rsn") return isRar(header, size) ? 3 : 0;
    if (std::find(exts.begin(), exts.end(), ext) == exts.end()) return 0;
    // The decoder unpacks these before it looks at the tune.
    if (isGzip(header, size)) return ext == "vgz" ? 2 : 1;
    if (isRar(header, size)) return 1;
    // libgme refuses every other kind without its signature ("wrong file type"): refused
    // here, no worker starts for it. Only a GYM log may have no header.
    return ext == "gym" ? 1 : 0;
  };
  return b;
}

}  // namespace qa
