// The engine's developer log: one line on stderr per call, formatted as printf does, the
// component tag first ("quaven_audio: ...", "[sid] ..."). A line leaves in one write, so
// lines from several threads never interleave. Any thread; never from the audio callback.
#pragma once

namespace qa {

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qa
