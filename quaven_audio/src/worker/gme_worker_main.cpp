// quaven_gme_worker: libgme's emulation in a process of its own, serving one decoder to the
// player over descriptor 3 (worker/serve.h). A tune whose code makes the emulation crash or
// spin ends this process; the player reports the file as failed and plays on.
#include <gme/gme.h>

#include "decoders/gme_decoder.h"
#include "worker/serve.h"

int main() {
  return qa::worker::workerMain(
      "quaven_gme_worker",
      [](const qa::SharedBytes& file, const std::string&, const std::string& ext,
         std::string& error) { return qa::openGmeInProcess(file, ext, error); },
      [] {
        for (gme_type_t type : {gme_nsf_type, gme_vgm_type})
          if (Music_Emu* emu = gme_new_emu_multi_channel(type, qa::kSampleRate)) gme_delete(emu);
      });
}
