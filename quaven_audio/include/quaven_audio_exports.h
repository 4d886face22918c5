/* The engine's exported C functions, declared from the one list in
 * quaven_audio_abi.h. The engine includes this; the binding does not link
 * against these names, it looks them up in the running process. */
#ifndef QUAVEN_AUDIO_EXPORTS_H
#define QUAVEN_AUDIO_EXPORTS_H

#include "quaven_audio_abi.h"

#define QUAVEN_AUDIO_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define QUAVEN_AUDIO_DECLARE(num, name, group, result, params, args) \
  QUAVEN_AUDIO_EXPORT result name params;
QUAVEN_AUDIO_FUNCTIONS(QUAVEN_AUDIO_DECLARE)
#undef QUAVEN_AUDIO_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* QUAVEN_AUDIO_EXPORTS_H */
