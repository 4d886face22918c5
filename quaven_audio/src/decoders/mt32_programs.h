// The MT-32's preset tones mapped to their nearest General MIDI programs, for MIDI files
// written for an MT-32 but played on a General MIDI sound font. Our own table: each of the
// 128 preset tones (piano, organ, synth brass, strings, the effect tones...) to the General
// MIDI program that sounds most like it. Constant data, any thread.
#pragma once

#include <cstdint>

namespace qa {

// Program numbers 0..127 on both sides.
uint8_t mt32ProgramToGm(int mt32Program);

}  // namespace qa
