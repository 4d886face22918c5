// quaven_adplug_worker: the AdLib players in a process of their own, serving one decoder to
// the player over descriptor 3 (worker/serve.h). A file that makes a player crash or loop
// for ever ends this process; the player reports the file as failed and plays on.
#include "decoders/adplug_decoder.h"
#include "worker/serve.h"

int main() {
  return qa::worker::workerMain("quaven_adplug_worker", &qa::openAdplugInProcess, &qa::warmAdplug);
}
