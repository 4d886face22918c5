#include "decoders/mt32_programs.h"

#include <algorithm>

namespace qa {

namespace {

// Indexed by the MT-32 preset tone, in its own order; the value is the General MIDI program.
constexpr uint8_t kToGm[128] = {
    0, 1, 0, 4, 5, 4, 5, 3,                 // AcouPiano 1-3, ElecPiano 1-4, Honkytonk
    16, 17, 18, 18, 19, 19, 20, 21,         // Elec Org 1-4, Pipe Org 1-3, Accordion
    6, 6, 6, 7, 7, 7, 8, 8,                 // Harpsi 1-3, Clavi 1-3, Celesta 1-2
    62, 63, 62, 63, 38, 39, 38, 39,         // Syn Brass 1-4, Syn Bass 1-4
    88, 89, 52, 98, 97, 99, 88, 85,         // Fantasy, Harmo Pan, Chorale, Glasses,
                                            // Soundtrack, Atmosphere, Warm Bell, Funny Vox
    102, 96, 68, 75, 81, 83, 91, 80,        // Echo Bell, Ice Rain, Oboe 2001, Echo Pan,
                                            // Doctor Solo, School Daze, Bellsinger, Square Wave
    48, 49, 48, 45, 40, 40, 42, 42,         // Str Sect 1-3, Pizzicato, Violin 1-2, Cello 1-2
    43, 46, 46, 24, 25, 26, 27, 104,        // Contrabass, Harp 1-2, Guitar 1-2, Elec Gtr 1-2,
                                            // Sitar
    32, 32, 33, 34, 36, 37, 35, 35,         // Acou Bass 1-2, Elec Bass 1-2, Slap Bass 1-2,
                                            // Fretless 1-2
    73, 73, 72, 72, 74, 75, 64, 65,         // Flute 1-2, Piccolo 1-2, Recorder, Pan Pipes,
                                            // Sax 1-2
    66, 67, 71, 71, 68, 69, 70, 22,         // Sax 3-4, Clarinet 1-2, Oboe, Engl Horn,
                                            // Bassoon, Harmonica
    56, 56, 57, 57, 60, 60, 58, 61,         // Trumpet 1-2, Trombone 1-2, Fr Horn 1-2, Tuba,
                                            // Brs Sect 1
    61, 11, 11, 98, 112, 9, 14, 13,         // Brs Sect 2, Vibe 1-2, Syn Mallet, Windbell,
                                            // Glock, Tube Bell, Xylophone
    12, 107, 111, 77, 78, 78, 76, 76,       // Marimba, Koto, Sho, Shakuhachi, Whistle 1-2,
                                            // Bottleblow, Breathpipe
    47, 117, 118, 118, 118, 116, 115, 119,  // Timpani, Melodic Tom, Deep Snare,
                                            // Elec Perc 1-2, Taiko, Taiko Rim, Cymbal
    115, 112, 55, 124, 123, 84, 98, 113,    // Castanets, Triangle, Orche Hit, Telephone,
                                            // Bird Tweet, One Note Jam, Water Bell,
                                            // Jungle Tune
};

}  // namespace

uint8_t mt32ProgramToGm(int mt32Program) { return kToGm[std::clamp(mt32Program, 0, 127)]; }

}  // namespace qa
