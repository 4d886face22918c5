// quaven_gme_worker: libgme's emulation in a process of its own, serving one decoder to the
// player over descriptor 3 (worker/serve.h). A tune whose code makes the emulation crash or
// spin ends this process; the player reports the file as failed and plays on.
#include <fcntl.h>
#include <gme/gme.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include "decoders/gme_decoder.h"
#include "worker/serve.h"

int main() {
  constexpr int kChannel = 3;
  if (::fcntl(kChannel, F_GETFD) < 0) {
    std::fputs("quaven_gme_worker: started by the player only\n", stderr);
    return 2;
  }
  // A crash here is expected now and then: no core file for it.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::signal(SIGPIPE, SIG_DFL);
  // Started ahead of its file: its memory is made ready while it waits. An emulator's
  // buffers, allocated once and kept in the heap rather than given back, are what the
  // file's emulator will take, so that its first call does not wait for fresh pages.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  for (gme_type_t type : {gme_nsf_type, gme_vgm_type})
    if (Music_Emu* emu = gme_new_emu_multi_channel(type, qa::kSampleRate)) gme_delete(emu);
  return qa::worker::serve(kChannel, &qa::openGmeInProcess);
}
